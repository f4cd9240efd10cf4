// Running jing (Debian's jar) through the driver tests/relaxng/java/JingOracle.java.
#ifndef OSTREL2_TESTS_RELAXNG_JING_SUPPORT_H
#define OSTREL2_TESTS_RELAXNG_JING_SUPPORT_H

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "peer/java_runner.h"

namespace rngtest {

inline const char *const kJingJars[] = {"/usr/share/java/jing.jar",
                                        "/usr/share/java/xercesImpl.jar",
                                        "/usr/share/java/isorelax.jar"};

inline bool haveJing() { return std::filesystem::exists(kJingJars[0]); }

inline std::string jingClasspath() {
    std::string classpath;
    for (const char *jar : kJingJars) {
        if (!std::filesystem::exists(jar)) continue;
        if (!classpath.empty()) classpath += ":";
        classpath += jar;
    }
    return classpath;
}

// jing's verdict on each (schema file, instance file) pair, in order:
// "valid", "invalid" or "reject" (the schema does not load); empty with
// *why set when the driver could not run.
inline std::vector<std::string> jingInstanceVerdicts(
    const std::vector<std::pair<std::string, std::string>> &pairs, std::string *why) {
    std::string input;
    for (const auto &[schema, instance] : pairs) input += schema + "\t" + instance + "\n";
    peertest::JavaRun run =
        peertest::runJava("JingOracle", input, "tests/relaxng/java", jingClasspath());
    std::vector<std::string> out;
    if (run.status != 0) {
        *why = run.reason;
        return out;
    }
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) out.push_back(line);
    return out;
}

}  // namespace rngtest

#endif  // OSTREL2_TESTS_RELAXNG_JING_SUPPORT_H
