// Orders the nodes of documents with the JDK's DOM for the XPath order
// tests. Input: one document a line. Output, per document, one line a pair
// of nodes (elements, texts, comments and processing instructions, in the
// order of a depth-first walk): "<label a> <label b> <order>", the order 1
// when a comes before b in document order, -1 when after, 0 for the same
// node, by Node.compareDocumentPosition; then a line "end". A node's label is
// the 1-based positions, among all children, of the nodes on its path.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Document;
import org.w3c.dom.Node;
import org.xml.sax.InputSource;

public class DocumentOrder {
    static String label(Node n) {
        StringBuilder out = new StringBuilder();
        while (n != null && n.getNodeType() != Node.DOCUMENT_NODE) {
            int index = 1;
            for (Node s = n.getPreviousSibling(); s != null; s = s.getPreviousSibling()) index++;
            out.insert(0, "/" + index);
            n = n.getParentNode();
        }
        return out.toString();
    }

    static void collect(Node n, List<Node> out) {
        for (Node c = n.getFirstChild(); c != null; c = c.getNextSibling()) {
            short t = c.getNodeType();
            if (t == Node.ELEMENT_NODE || t == Node.TEXT_NODE || t == Node.COMMENT_NODE
                    || t == Node.PROCESSING_INSTRUCTION_NODE)
                out.add(c);
            collect(c, out);
        }
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        StringBuilder out = new StringBuilder();
        for (String line; (line = in.readLine()) != null;) {
            if (line.isEmpty()) continue;
            Document doc = factory.newDocumentBuilder().parse(new InputSource(new StringReader(line)));
            List<Node> nodes = new ArrayList<>();
            collect(doc, nodes);
            for (Node a : nodes) {
                for (Node b : nodes) {
                    int order = 0;
                    if (a != b) {
                        short pos = a.compareDocumentPosition(b);
                        order = (pos & Node.DOCUMENT_POSITION_FOLLOWING) != 0 ? 1 : -1;
                    }
                    out.append(label(a)).append(' ').append(label(b)).append(' ').append(order).append('\n');
                }
            }
            out.append("end\n");
        }
        System.out.print(out);
    }
}
