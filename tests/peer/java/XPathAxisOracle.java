// Answers for the XPath compiler and axis tests with the JDK's
// javax.xml.xpath. Input lines: "doc <xml>" parses a document (one line)
// and prints, for every node in document order (the document, then each
// element followed by its attributes, without namespace declarations, and
// its children) and every axis but namespace, one line
// "<node index> <axis>: <indexes selected by axis::node()>"; "expr <text>"
// compiles the text and prints "OK" or "ERR". The prefix p is bound to
// urn:p.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.TreeSet;
import javax.xml.XMLConstants;
import javax.xml.namespace.NamespaceContext;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.xpath.XPath;
import javax.xml.xpath.XPathConstants;
import javax.xml.xpath.XPathFactory;
import org.w3c.dom.Document;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.xml.sax.InputSource;

public class XPathAxisOracle {
    static final String[] AXES = {"self", "child", "descendant", "descendant-or-self", "parent",
        "ancestor", "ancestor-or-self", "following-sibling", "preceding-sibling", "following",
        "preceding", "attribute"};

    static void collect(Node n, List<Node> out) {
        for (; n != null; n = n.getNextSibling()) {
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
        XPath xpath = XPathFactory.newInstance().newXPath();
        xpath.setNamespaceContext(context);
        StringBuilder out = new StringBuilder();
        for (String line; (line = in.readLine()) != null;) {
            if (line.startsWith("doc ")) {
                Document doc = factory.newDocumentBuilder().parse(new InputSource(new StringReader(line.substring(4))));
                List<Node> nodes = new ArrayList<>();
                nodes.add(doc);
                collect(doc.getFirstChild(), nodes);
                Map<Node, Integer> index = new IdentityHashMap<>();
                for (int i = 0; i < nodes.size(); i++) index.put(nodes.get(i), i);
                for (int i = 0; i < nodes.size(); i++) {
                    for (String axis : AXES) {
                        NodeList got = (NodeList) xpath.evaluate(axis + "::node()", nodes.get(i), XPathConstants.NODESET);
                        TreeSet<Integer> set = new TreeSet<>();
                        for (int j = 0; j < got.getLength(); j++) {
                            Integer k = index.get(got.item(j));
                            set.add(k == null ? -1 : k);
                        }
                        out.append(i).append(' ').append(axis).append(':');
                        for (int k : set) out.append(' ').append(k);
                        out.append('\n');
                    }
                }
            } else if (line.startsWith("expr ")) {
                try {
                    xpath.compile(line.substring(5));
                    out.append("OK\n");
                } catch (Exception e) {
                    out.append("ERR\n");
                }
            }
        }
        System.out.print(out);
    }
}
