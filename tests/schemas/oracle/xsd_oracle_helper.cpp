// The library's side of the datatype oracle test: reads requests from
// standard input, one a line, fields separated by tabs, values hex-encoded:
//   V <type> <value>                 -> the result of the lexical check
//   C <type> <value> <type> <value>  -> the comparison of the two values
// and writes one answer a line.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

namespace {

std::string unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

xmlSchemaTypePtr typeNamed(const std::string &name) {
    return xmlSchemaGetPredefinedType(reinterpret_cast<const xmlChar *>(name.c_str()),
                                      reinterpret_cast<const xmlChar *>(
                                          "http://www.w3.org/2001/XMLSchema"));
}

int check(const std::string &type, const std::string &value, xmlSchemaValPtr *val) {
    xmlSchemaTypePtr t = typeNamed(type);
    if (t == nullptr) return -100;
    return xmlSchemaValidatePredefinedType(t, reinterpret_cast<const xmlChar *>(value.c_str()),
                                           val);
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> f;
        std::stringstream in(line);
        std::string field;
        while (std::getline(in, field, '\t')) f.push_back(field);
        // An empty value at the end of the line is still a field.
        if (!line.empty() && line.back() == '\t') f.push_back("");
        if (f.size() == 3 && f[0] == "V") {
            std::cout << check(f[1], unhex(f[2]), nullptr) << "\n";
        } else if (f.size() == 5 && f[0] == "C") {
            xmlSchemaValPtr a = nullptr, b = nullptr;
            int ra = check(f[1], unhex(f[2]), &a), rb = check(f[3], unhex(f[4]), &b);
            if (ra != 0 || rb != 0 || a == nullptr || b == nullptr) std::cout << "x\n";
            else std::cout << xmlSchemaCompareValues(a, b) << "\n";
            xmlSchemaFreeValue(a);
            xmlSchemaFreeValue(b);
        } else {
            std::cout << "?\n";
        }
    }
    xmlSchemaCleanupTypes();
    return 0;
}
