// Validates documents against their DTDs with the JDK's validating
// DocumentBuilder for the pull reader's DTD oracle test. Input: one file
// path a line. Output: one line per file, "valid" when no validity error
// was reported, "invalid" when one was, "error" when the document is not
// well formed.
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import org.xml.sax.ErrorHandler;
import org.xml.sax.SAXException;
import org.xml.sax.SAXParseException;

public class DtdVerdictOracle {
    static final class Verdict implements ErrorHandler {
        boolean invalid;

        public void warning(SAXParseException e) {}

        public void error(SAXParseException e) {
            invalid = true;
        }

        public void fatalError(SAXParseException e) throws SAXException {
            throw e;
        }
    }

    public static void main(String[] args) throws Exception {
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setValidating(true);
        factory.setNamespaceAware(true);
        BufferedReader in =
            new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        StringBuilder out = new StringBuilder();
        for (String line; (line = in.readLine()) != null;) {
            if (line.isEmpty()) continue;
            DocumentBuilder builder = factory.newDocumentBuilder();
            Verdict verdict = new Verdict();
            builder.setErrorHandler(verdict);
            try {
                builder.parse(new File(line));
                out.append(verdict.invalid ? "invalid" : "valid").append('\n');
            } catch (SAXParseException e) {
                out.append("error\n");
            }
        }
        System.out.print(out);
    }
}
