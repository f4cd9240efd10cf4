// Reads schema file paths from standard input, one a line, and prints for
// each "accept" or "reject" as jing judges the schema, all in one JVM. A
// line "schema<TAB>instance" asks for the instance's verdict instead:
// "valid", "invalid", or "reject" when the schema does not load. IDs and
// references are checked, as jing's command line does by default.
import com.thaiopensource.util.PropertyMapBuilder;
import com.thaiopensource.validate.ValidateProperty;
import com.thaiopensource.validate.ValidationDriver;
import com.thaiopensource.validate.prop.rng.RngProperty;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import org.xml.sax.ErrorHandler;
import org.xml.sax.SAXParseException;

public class JingOracle {
    public static void main(String[] args) throws Exception {
        ErrorHandler quiet = new ErrorHandler() {
            public void warning(SAXParseException e) {}
            public void error(SAXParseException e) { System.err.println(e.getMessage()); }
            public void fatalError(SAXParseException e) { System.err.println(e.getMessage()); }
        };
        PropertyMapBuilder props = new PropertyMapBuilder();
        props.put(ValidateProperty.ERROR_HANDLER, quiet);
        RngProperty.CHECK_ID_IDREF.add(props);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        String line;
        while ((line = in.readLine()) != null) {
            if (line.isEmpty()) continue;
            int tab = line.indexOf('\t');
            String schema = tab < 0 ? line : line.substring(0, tab);
            String verdict;
            try {
                ValidationDriver driver = new ValidationDriver(props.toPropertyMap());
                boolean ok = driver.loadSchema(ValidationDriver.fileInputSource(schema));
                if (!ok) {
                    verdict = "reject";
                } else if (tab < 0) {
                    verdict = "accept";
                } else {
                    String instance = line.substring(tab + 1);
                    verdict = driver.validate(ValidationDriver.fileInputSource(instance)) ? "valid"
                                                                                          : "invalid";
                }
            } catch (Exception e) {
                verdict = "reject";
            }
            System.out.println(verdict);
        }
    }
}
