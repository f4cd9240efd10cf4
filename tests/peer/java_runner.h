// Runs a Java program of tests/peer/java/ as an oracle: the source is
// compiled with javac into a temporary folder, run with java, fed the given
// input on standard input, and its standard output is collected. Without a
// JDK the result says "skipped: no Java".
#ifndef OSTREL2_TESTS_PEER_JAVA_RUNNER_H
#define OSTREL2_TESTS_PEER_JAVA_RUNNER_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace peertest {

struct JavaRun {
    bool skipped = false;
    std::string reason;  // why it was skipped or failed
    int status = -1;     // the program's exit status
    std::string output;
};

inline bool haveJava() {
    return std::system("command -v javac >/dev/null 2>&1 && command -v java >/dev/null 2>&1") == 0;
}

// Compiles <sourceDir>/<name>.java (public class <name>; sourceDir relative
// to the source tree) against the jars of classpath (colon-separated, may
// be empty) and runs it.
inline JavaRun runJava(const std::string &name, const std::string &input,
                       const std::string &sourceDir = "tests/peer/java",
                       const std::string &classpath = "") {
    JavaRun run;
    if (!haveJava()) {
        run.skipped = true;
        run.reason = "skipped: no Java";
        return run;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel2-java-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        run.reason = "no temporary folder";
        return run;
    }
    std::filesystem::path dir = tmpl;
    std::filesystem::path source =
        std::filesystem::path(OSTREL2_SOURCE_DIR) / sourceDir / (name + ".java");
    std::string cp = classpath.empty() ? std::string() : " -cp '" + classpath + "'";
    std::string compile = "javac -encoding UTF-8" + cp + " -d '" + dir.string() + "' '" + source.string() +
                          "' > '" + (dir / "javac.log").string() + "' 2>&1";
    if (std::system(compile.c_str()) != 0) {
        std::ifstream log(dir / "javac.log");
        run.reason = "javac failed: " + std::string(std::istreambuf_iterator<char>(log), {});
        std::filesystem::remove_all(dir);
        return run;
    }
    {
        std::ofstream in(dir / "input.txt", std::ios::binary);
        in << input;
    }
    std::string runPath = dir.string() + (classpath.empty() ? "" : ":" + classpath);
    std::string command = "java -cp '" + runPath + "' " + name + " < '" +
                          (dir / "input.txt").string() + "' > '" + (dir / "output.txt").string() +
                          "' 2> '" + (dir / "errors.txt").string() + "'";
    int rc = std::system(command.c_str());
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream out(dir / "output.txt", std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(out), {});
    if (run.status != 0) {
        std::ifstream err(dir / "errors.txt");
        run.reason = std::string(std::istreambuf_iterator<char>(err), {});
    }
    std::filesystem::remove_all(dir);
    return run;
}

}  // namespace peertest

#endif  // OSTREL2_TESTS_PEER_JAVA_RUNNER_H
