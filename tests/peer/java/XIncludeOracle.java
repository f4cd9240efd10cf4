// Processes XInclude with the JDK's DocumentBuilder for the XInclude
// oracle test. Input: one file path a line. Output, per file, one line a
// node of the processed document in document order: "E {uri}local
// {uri}name=value ..." (attributes sorted, namespace declarations left
// out), "T text" for a run of adjacent text and CDATA nodes, "C text" for
// a comment, "P target data"; line breaks in texts written as \n; then a
// line "end". A document that fails gives the line "error".
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Attr;
import org.w3c.dom.Document;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.xml.sax.ErrorHandler;
import org.xml.sax.SAXParseException;

public class XIncludeOracle {
    static String esc(String s) {
        return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t");
    }

    static String qname(Node n) {
        String uri = n.getNamespaceURI();
        String local = n.getLocalName() != null ? n.getLocalName() : n.getNodeName();
        return "{" + (uri == null ? "" : uri) + "}" + local;
    }

    static void walk(Node parent, StringBuilder out) {
        StringBuilder text = null;
        for (Node c = parent.getFirstChild(); c != null; c = c.getNextSibling()) {
            short t = c.getNodeType();
            if (t == Node.TEXT_NODE || t == Node.CDATA_SECTION_NODE) {
                if (text == null) text = new StringBuilder();
                text.append(c.getNodeValue());
                continue;
            }
            if (text != null) {
                out.append("T ").append(esc(text.toString())).append('\n');
                text = null;
            }
            if (t == Node.ELEMENT_NODE) {
                List<String> attrs = new ArrayList<>();
                NamedNodeMap map = c.getAttributes();
                for (int i = 0; i < map.getLength(); i++) {
                    Attr a = (Attr) map.item(i);
                    if ("http://www.w3.org/2000/xmlns/".equals(a.getNamespaceURI())) continue;
                    attrs.add(qname(a) + "=" + esc(a.getValue()));
                }
                Collections.sort(attrs);
                out.append("E ").append(qname(c));
                for (String a : attrs) out.append(' ').append(a);
                out.append('\n');
                walk(c, out);
            } else if (t == Node.COMMENT_NODE) {
                out.append("C ").append(esc(c.getNodeValue())).append('\n');
            } else if (t == Node.PROCESSING_INSTRUCTION_NODE) {
                out.append("P ").append(c.getNodeName()).append(' ').append(esc(c.getNodeValue())).append('\n');
            }
        }
        if (text != null) out.append("T ").append(esc(text.toString())).append('\n');
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        factory.setXIncludeAware(true);
        factory.setFeature("http://apache.org/xml/features/xinclude/fixup-base-uris", false);
        factory.setFeature("http://apache.org/xml/features/xinclude/fixup-language", false);
        StringBuilder out = new StringBuilder();
        for (String line; (line = in.readLine()) != null;) {
            if (line.isEmpty()) continue;
            try {
                DocumentBuilder builder = factory.newDocumentBuilder();
                builder.setErrorHandler(new ErrorHandler() {
                    public void warning(SAXParseException e) {}
                    public void error(SAXParseException e) {}
                    public void fatalError(SAXParseException e) throws SAXParseException { throw e; }
                });
                Document doc = builder.parse(new File(line));
                walk(doc, out);
            } catch (Exception e) {
                out.append("error\n");
            }
            out.append("end\n");
        }
        System.out.print(out);
    }
}
