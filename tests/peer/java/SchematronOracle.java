// Validates (schema, instance) pairs with jing's Schematron support and
// prints, per pair, the number of reported failures, or "schema" when the
// schema cannot be read. Input: one pair per two lines, each Base64.
import com.thaiopensource.util.PropertyMapBuilder;
import com.thaiopensource.validate.ValidateProperty;
import com.thaiopensource.validate.ValidationDriver;
import java.io.BufferedReader;
import java.io.ByteArrayInputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.Base64;
import org.xml.sax.ErrorHandler;
import org.xml.sax.InputSource;
import org.xml.sax.SAXParseException;

public class SchematronOracle {
    static int failures;

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.US_ASCII));
        String s;
        while ((s = in.readLine()) != null) {
            String i = in.readLine();
            byte[] schema = Base64.getDecoder().decode(s.trim());
            byte[] instance = Base64.getDecoder().decode(i == null ? "" : i.trim());
            failures = 0;
            PropertyMapBuilder props = new PropertyMapBuilder();
            props.put(ValidateProperty.ERROR_HANDLER, new ErrorHandler() {
                public void warning(SAXParseException e) {}
                public void error(SAXParseException e) { failures++; }
                public void fatalError(SAXParseException e) { failures++; }
            });
            ValidationDriver driver = new ValidationDriver(props.toPropertyMap());
            InputSource src = new InputSource(new ByteArrayInputStream(schema));
            src.setSystemId("file:/schema.sch");
            boolean loaded;
            try {
                loaded = driver.loadSchema(src);
            } catch (Exception e) {
                loaded = false;
            }
            if (!loaded) {
                System.out.println("schema");
                continue;
            }
            failures = 0;
            InputSource doc = new InputSource(new ByteArrayInputStream(instance));
            doc.setSystemId("file:/instance.xml");
            driver.validate(doc);
            System.out.println(failures);
        }
    }
}
