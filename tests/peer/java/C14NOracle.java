// Canonicalizes documents with the JDK's javax.xml.crypto transforms, as
// an oracle for the library's canonical XML output.
//
// Input on standard input: documents, each as "<byte count>\n<bytes>".
// Output: one line per document, variant and target:
//   <document> <variant> <target> <hex of the canonical bytes>
// or "... ERR <reason>". Target 0 is the whole document, target k the
// subtree of the k-th element in document order (the node set of the
// element, its descendants, their attributes and namespace declarations).
// Variants: 0 Canonical XML 1.0, 1 the same with comments, 2 exclusive,
// 3 exclusive with comments, 4 and 5 exclusive with the inclusive prefixes
// "#default" and "p", 6 Canonical XML 1.1, 7 the same with comments.
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Iterator;
import java.util.List;

import javax.xml.crypto.NodeSetData;
import javax.xml.crypto.dom.DOMCryptoContext;
import javax.xml.crypto.dom.DOMStructure;
import javax.xml.crypto.dsig.CanonicalizationMethod;
import javax.xml.crypto.dsig.TransformService;
import javax.xml.crypto.dsig.spec.C14NMethodParameterSpec;
import javax.xml.crypto.dsig.spec.ExcC14NParameterSpec;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;

import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;

public class C14NOracle {
    static final String DSIG = "http://www.w3.org/2000/09/xmldsig#";
    static final String[] ALGORITHMS = {
        CanonicalizationMethod.INCLUSIVE,
        CanonicalizationMethod.INCLUSIVE_WITH_COMMENTS,
        CanonicalizationMethod.EXCLUSIVE,
        CanonicalizationMethod.EXCLUSIVE_WITH_COMMENTS,
        CanonicalizationMethod.EXCLUSIVE,
        CanonicalizationMethod.EXCLUSIVE_WITH_COMMENTS,
        CanonicalizationMethod.INCLUSIVE_11,
        CanonicalizationMethod.INCLUSIVE_11_WITH_COMMENTS,
    };

    static class Nodes implements NodeSetData<Node> {
        final List<Node> nodes;
        Nodes(List<Node> nodes) { this.nodes = nodes; }
        public Iterator<Node> iterator() { return nodes.iterator(); }
    }

    // The node, its attributes (namespace declarations included) and
    // everything below it, in document order.
    static void collect(Node n, List<Node> out) {
        out.add(n);
        NamedNodeMap attrs = n.getAttributes();
        if (attrs != null)
            for (int i = 0; i < attrs.getLength(); i++) out.add(attrs.item(i));
        for (Node c = n.getFirstChild(); c != null; c = c.getNextSibling()) collect(c, out);
    }

    static String hex(byte[] bytes) {
        StringBuilder sb = new StringBuilder();
        for (byte b : bytes) sb.append(String.format("%02x", b & 0xff));
        return sb.toString();
    }

    static byte[] readAll(InputStream in) throws Exception {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buf = new byte[8192];
        int n;
        while ((n = in.read(buf)) > 0) out.write(buf, 0, n);
        return out.toByteArray();
    }

    public static void main(String[] args) throws Exception {
        byte[] input = readAll(System.in);
        PrintStream out = new PrintStream(System.out, false, "UTF-8");
        DocumentBuilderFactory dbf = DocumentBuilderFactory.newInstance();
        dbf.setNamespaceAware(true);
        dbf.setExpandEntityReferences(true);
        int pos = 0;
        int docNumber = 0;
        while (pos < input.length) {
            int nl = pos;
            while (input[nl] != '\n') nl++;
            int len = Integer.parseInt(new String(input, pos, nl - pos, StandardCharsets.US_ASCII).trim());
            byte[] text = Arrays.copyOfRange(input, nl + 1, nl + 1 + len);
            pos = nl + 1 + len;
            DocumentBuilder db = dbf.newDocumentBuilder();
            Document doc = db.parse(new ByteArrayInputStream(text));
            NodeList elements = doc.getElementsByTagName("*");
            for (int variant = 0; variant < ALGORITHMS.length; variant++) {
                C14NMethodParameterSpec spec = null;
                if (variant == 4 || variant == 5)
                    spec = new ExcC14NParameterSpec(Arrays.asList("#default", "p"));
                // The transforms read the inclusive prefixes from their
                // marshalled parameters only.
                TransformService ts = TransformService.getInstance(ALGORITHMS[variant], "DOM");
                ts.init(spec);
                DOMCryptoContext ctx = new DOMCryptoContext() {};
                Document holder = db.newDocument();
                Element transform = holder.createElementNS(DSIG, "ds:Transform");
                holder.appendChild(transform);
                ts.marshalParams(new DOMStructure(transform), ctx);
                for (int target = 0; target <= elements.getLength(); target++) {
                    List<Node> nodes = new ArrayList<>();
                    collect(target == 0 ? doc : elements.item(target - 1), nodes);
                    String line = docNumber + " " + variant + " " + target + " ";
                    try {
                        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
                        ts.transform(new Nodes(nodes), ctx, bytes);
                        out.println(line + hex(bytes.toByteArray()));
                    } catch (Exception e) {
                        out.println(line + "ERR " + String.valueOf(e).replace('\n', ' '));
                    }
                }
            }
            docNumber++;
        }
        out.flush();
    }
}
