// Evaluates XPath expressions with the JDK's javax.xml.xpath for the pattern
// tests. Input lines: "ns <prefix> <uri>" binds a prefix, "doc <xml>" sets
// the document (one line), "xpath <expression>" evaluates it and prints one
// line: the labels of the selected nodes separated by spaces, or
// "ERROR <message>". An element's label is the 1-based positions of the
// elements on its path ("/1/2"), an attribute's is its element's followed by
// "/@{uri}local".
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.Iterator;
import java.util.Map;
import javax.xml.XMLConstants;
import javax.xml.namespace.NamespaceContext;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.xpath.XPath;
import javax.xml.xpath.XPathConstants;
import javax.xml.xpath.XPathFactory;
import org.w3c.dom.Attr;
import org.w3c.dom.Document;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.xml.sax.InputSource;

public class PatternOracle {
    static String position(Node n) {
        StringBuilder out = new StringBuilder();
        while (n != null && n.getNodeType() == Node.ELEMENT_NODE) {
            int index = 1;
            for (Node s = n.getPreviousSibling(); s != null; s = s.getPreviousSibling())
                if (s.getNodeType() == Node.ELEMENT_NODE) index++;
            out.insert(0, "/" + index);
            n = n.getParentNode();
        }
        return out.toString();
    }

    static String label(Node n) {
        if (n.getNodeType() == Node.ATTRIBUTE_NODE) {
            Attr a = (Attr) n;
            String uri = a.getNamespaceURI() == null ? "" : a.getNamespaceURI();
            return position(a.getOwnerElement()) + "/@{" + uri + "}" + a.getLocalName();
        }
        return position(n);
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        final Map<String, String> prefixes = new HashMap<>();
        NamespaceContext context = new NamespaceContext() {
            public String getNamespaceURI(String prefix) {
                if ("xml".equals(prefix)) return XMLConstants.XML_NS_URI;
                String uri = prefixes.get(prefix);
                return uri == null ? XMLConstants.NULL_NS_URI : uri;
            }
            public String getPrefix(String uri) { return null; }
            public Iterator<String> getPrefixes(String uri) { return null; }
        };
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        XPath xpath = XPathFactory.newInstance().newXPath();
        xpath.setNamespaceContext(context);
        Document doc = null;
        StringBuilder out = new StringBuilder();
        for (String line; (line = in.readLine()) != null;) {
            if (line.startsWith("ns ")) {
                String[] parts = line.split(" ", 3);
                prefixes.put(parts[1], parts[2]);
            } else if (line.startsWith("doc ")) {
                doc = factory.newDocumentBuilder().parse(new InputSource(new StringReader(line.substring(4))));
            } else if (line.startsWith("xpath ")) {
                try {
                    NodeList nodes = (NodeList) xpath.evaluate(line.substring(6), doc, XPathConstants.NODESET);
                    StringBuilder labels = new StringBuilder();
                    for (int i = 0; i < nodes.getLength(); i++) {
                        if (i > 0) labels.append(' ');
                        labels.append(label(nodes.item(i)));
                    }
                    out.append(labels).append('\n');
                } catch (Exception e) {
                    out.append("ERROR ").append(e.getMessage()).append('\n');
                }
            }
        }
        System.out.print(out);
    }
}
