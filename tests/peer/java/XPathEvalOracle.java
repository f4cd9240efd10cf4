// Answers for the XPath evaluation oracle with the JDK's javax.xml.xpath.
// Input lines: "doc <xml>" parses a document (one line); "expr <kind>
// <text>" evaluates the text against the last document, the kind being
// nodeset, number, string or boolean, and prints one line: for a node set
// the indexes of its nodes in document order (the document, then each
// element followed by its attributes, without namespace declarations, and
// its children), for a number "n <value>" ("NaN", "Infinity", "-Infinity"
// or the double), for a string "s <text>", for a boolean "b true|false",
// and "ERR" when the JDK refuses the expression. The prefix p is bound to
// urn:p.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import javax.xml.XMLConstants;
import javax.xml.namespace.NamespaceContext;
import javax.xml.namespace.QName;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.xpath.XPath;
import javax.xml.xpath.XPathConstants;
import javax.xml.xpath.XPathFactory;
import org.w3c.dom.Document;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.xml.sax.InputSource;

public class XPathEvalOracle {
    static void collect(Node n, List<Node> out) {
        for (; n != null; n = n.getNextSibling()) {
            if (n.getNodeType() == Node.DOCUMENT_TYPE_NODE) continue;
            out.add(n);
            if (n.getNodeType() == Node.ELEMENT_NODE) {
                NamedNodeMap attrs = n.getAttributes();
                for (int i = 0; i < attrs.getLength(); i++) {
                    Node a = attrs.item(i);
                    if (!XMLConstants.XMLNS_ATTRIBUTE_NS_URI.equals(a.getNamespaceURI())) out.add(a);
                }
                collect(n.getFirstChild(), out);
            }
        }
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        PrintStream out = new PrintStream(System.out, false, "UTF-8");
        NamespaceContext context = new NamespaceContext() {
            public String getNamespaceURI(String prefix) {
                if ("xml".equals(prefix)) return XMLConstants.XML_NS_URI;
                return "p".equals(prefix) ? "urn:p" : XMLConstants.NULL_NS_URI;
            }
            public String getPrefix(String uri) { return null; }
            public Iterator<String> getPrefixes(String uri) { return null; }
        };
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        factory.setCoalescing(false);
        XPath xpath = XPathFactory.newInstance().newXPath();
        xpath.setNamespaceContext(context);
        Document doc = null;
        Map<Node, Integer> index = new IdentityHashMap<>();
        for (String line; (line = in.readLine()) != null;) {
            if (line.startsWith("doc ")) {
                doc = factory.newDocumentBuilder().parse(new InputSource(new StringReader(line.substring(4))));
                List<Node> nodes = new ArrayList<>();
                nodes.add(doc);
                collect(doc.getFirstChild(), nodes);
                index.clear();
                for (int i = 0; i < nodes.size(); i++) index.put(nodes.get(i), i);
                continue;
            }
            if (!line.startsWith("expr ")) continue;
            String rest = line.substring(5);
            int space = rest.indexOf(' ');
            String kind = rest.substring(0, space);
            String text = rest.substring(space + 1);
            try {
                switch (kind) {
                case "nodeset": {
                    NodeList got = (NodeList) xpath.evaluate(text, doc, XPathConstants.NODESET);
                    StringBuilder b = new StringBuilder("ns");
                    for (int j = 0; j < got.getLength(); j++) {
                        Integer k = index.get(got.item(j));
                        b.append(' ').append(k == null ? -1 : k);
                    }
                    out.println(b);
                    break;
                }
                case "number": {
                    Double d = (Double) xpath.evaluate(text, doc, XPathConstants.NUMBER);
                    out.println("n " + d.toString());
                    break;
                }
                case "string":
                    out.println("s " + ((String) xpath.evaluate(text, doc, XPathConstants.STRING)).replace("\n", "\\n"));
                    break;
                default:
                    out.println("b " + xpath.evaluate(text, doc, XPathConstants.BOOLEAN));
                    break;
                }
            } catch (Exception e) {
                out.println("ERR");
            }
        }
        out.flush();
    }
}
