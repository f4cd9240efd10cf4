// The peer half of bench/relaxng.cpp: jing in one warm JVM, driven over
// standard input. "load <schema file>" loads a RELAX NG schema (it becomes
// the current one) and answers "<nanoseconds> <1 loaded, 0 not>"; "run
// <instance file>" validates the file (parse included) against the current
// schema and answers "<nanoseconds> <1 valid, 0 invalid>"; "quit" ends it.
// IDs and references are checked, as jing's command line does by default.
import com.thaiopensource.util.PropertyMapBuilder;
import com.thaiopensource.validate.ValidateProperty;
import com.thaiopensource.validate.ValidationDriver;
import com.thaiopensource.validate.prop.rng.RngProperty;
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import org.xml.sax.ErrorHandler;
import org.xml.sax.SAXParseException;

public class RelaxngBench {
    public static void main(String[] args) throws Exception {
        PropertyMapBuilder props = new PropertyMapBuilder();
        props.put(ValidateProperty.ERROR_HANDLER, new ErrorHandler() {
            public void warning(SAXParseException e) {}
            public void error(SAXParseException e) {}
            public void fatalError(SAXParseException e) {}
        });
        RngProperty.CHECK_ID_IDREF.add(props);
        ValidationDriver driver = null;
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        String line;
        while ((line = in.readLine()) != null && !line.equals("quit")) {
            int space = line.indexOf(' ');
            if (space < 0) break;
            String command = line.substring(0, space);
            File file = new File(line.substring(space + 1));
            long t0 = System.nanoTime();
            boolean ok = false;
            try {
                if (command.equals("load")) {
                    ValidationDriver d = new ValidationDriver(props.toPropertyMap());
                    ok = d.loadSchema(ValidationDriver.fileInputSource(file));
                    if (ok) driver = d;
                } else if (driver != null) {
                    ok = driver.validate(ValidationDriver.fileInputSource(file));
                }
            } catch (Exception e) {
                ok = false;
            }
            long t1 = System.nanoTime();
            System.out.println((t1 - t0) + " " + (ok ? 1 : 0));
            System.out.flush();
        }
    }
}
