// The peer half of bench/schematron.cpp: loads a Schematron schema with
// jing once, then for each "run" line on standard input validates the
// instance file and answers "<nanoseconds> <failures>"; "quit" ends it.
// The JVM stays warm between runs.
import com.thaiopensource.util.PropertyMapBuilder;
import com.thaiopensource.validate.ValidateProperty;
import com.thaiopensource.validate.ValidationDriver;
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import org.xml.sax.ErrorHandler;
import org.xml.sax.SAXParseException;

public class SchematronBench {
    static long failures;

    public static void main(String[] args) throws Exception {
        PropertyMapBuilder props = new PropertyMapBuilder();
        props.put(ValidateProperty.ERROR_HANDLER, new ErrorHandler() {
            public void warning(SAXParseException e) {}
            public void error(SAXParseException e) { failures++; }
            public void fatalError(SAXParseException e) { failures++; }
        });
        ValidationDriver driver = new ValidationDriver(props.toPropertyMap());
        if (!driver.loadSchema(ValidationDriver.fileInputSource(new File(args[0])))) {
            System.out.println("schema");
            return;
        }
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        String line;
        while ((line = in.readLine()) != null && line.equals("run")) {
            failures = 0;
            long t0 = System.nanoTime();
            driver.validate(ValidationDriver.fileInputSource(new File(args[1])));
            long t1 = System.nanoTime();
            System.out.println((t1 - t0) + " " + failures);
            System.out.flush();
        }
    }
}
