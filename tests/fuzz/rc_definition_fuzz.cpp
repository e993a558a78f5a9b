// rc_definition_fuzz.cpp: the resource compiler's module-definition reader from any text. A
// mistake must be a ParseError. A definition that is read must keep the format's promises
// (one procedure per export, each a C++ identifier; export names and ordinals used once;
// PROTMODE and REALMODE, MULTIPLE and SINGLE never together; only the attribute bits the
// statements name), and, written out again here with every field spelled plainly, must read
// back field for field as it was.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rc_parser.h"

namespace {

using kelx::rc::ParsedDefinition;
using namespace kelx::platform;

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

void check_promises(const ParsedDefinition& d) {
    const ModuleDefinition& m = d.module;
    check(d.procedures.size() == m.exports.size());
    for (std::size_t i = 0; i < m.exports.size(); ++i) {
        check(identifier(d.procedures[i]) && !m.exports[i].name.empty());
        check(m.exports[i].proc == nullptr);
        for (std::size_t j = 0; j < i; ++j) {
            check(m.exports[j].name != m.exports[i].name);
            check(m.exports[i].ordinal == 0 || m.exports[j].ordinal != m.exports[i].ordinal);
        }
    }
    check(!m.name.empty());
    check(!(m.protected_mode_only && m.real_mode_only));
    check((m.code_flags & ~(SEG_PRELOAD | SEG_MOVEABLE | SEG_DISCARDABLE)) == 0);
    check((m.data_flags &
           ~(SEG_PRELOAD | SEG_MOVEABLE | SEG_DISCARDABLE | SEG_MULTIPLE | SEG_SINGLE)) == 0);
    check((m.data_flags & (SEG_MULTIPLE | SEG_SINGLE)) != (SEG_MULTIPLE | SEG_SINGLE));
    check(m.exe_type.empty() || m.exe_type == "WINDOWS");
    check(m.version_major >= 0 && m.version_major <= 99 && m.version_minor >= 0 &&
          m.version_minor <= 99);
}

// Every attribute set and cleared again first, so that each word is read both ways, then the
// ones the flags hold.
std::string attributes(WORD flags, bool data) {
    std::string out = " PRELOAD MOVEABLE DISCARDABLE LOADONCALL FIXED NONDISCARDABLE";
    if (data)
        out += " SINGLE MULTIPLE NONE";
    if (flags & SEG_PRELOAD)
        out += " PRELOAD";
    if (flags & SEG_MOVEABLE)
        out += " MOVEABLE";
    if (flags & SEG_DISCARDABLE)
        out += " DISCARDABLE";
    if (flags & SEG_MULTIPLE)
        out += " MULTIPLE";
    if (flags & SEG_SINGLE)
        out += " SINGLE";
    return out;
}

std::string write_definition(const ParsedDefinition& d) {
    const ModuleDefinition& m = d.module;
    std::string out = "NAME " + m.name + "\n";
    if (!m.description.empty()) {
        // A string may hold the quote it is not written in.
        const char quote = m.description.find('\'') == std::string::npos ? '\'' : '"';
        out += "DESCRIPTION " + std::string(1, quote) + m.description + quote + "\n";
    }
    if (!m.exe_type.empty())
        out += "EXETYPE " + m.exe_type + " " + std::to_string(m.version_major) + "." +
               std::to_string(m.version_minor) + "\n";
    if (m.protected_mode_only)
        out += "PROTMODE\n";
    if (m.real_mode_only)
        out += "REALMODE\n";
    out += "HEAPSIZE " + std::to_string(m.heap_size) + "\nSTACKSIZE " +
           std::to_string(m.stack_size) + "\nCODE" + attributes(m.code_flags, false) + "\nDATA" +
           attributes(m.data_flags, true) + "\n";
    // Each export in a statement of its own: an export may be named NODATA or RESIDENTNAME,
    // which after another export would read as that export's option.
    for (std::size_t i = 0; i < m.exports.size(); ++i) {
        out += "EXPORTS " + m.exports[i].name;
        if (d.procedures[i] != m.exports[i].name)
            out += "=" + d.procedures[i];
        if (m.exports[i].ordinal != 0)
            out += " @" + std::to_string(m.exports[i].ordinal);
        out += "\n";
    }
    return out;
}

bool same(const ParsedDefinition& a, const ParsedDefinition& b) {
    const ModuleDefinition& x = a.module;
    const ModuleDefinition& y = b.module;
    if (x.exports.size() != y.exports.size())
        return false;
    for (std::size_t i = 0; i < x.exports.size(); ++i)
        if (x.exports[i].name != y.exports[i].name || x.exports[i].ordinal != y.exports[i].ordinal)
            return false;
    return a.procedures == b.procedures && x.name == y.name && x.description == y.description &&
           x.exe_type == y.exe_type && x.version_major == y.version_major &&
           x.version_minor == y.version_minor && x.protected_mode_only == y.protected_mode_only &&
           x.real_mode_only == y.real_mode_only && x.heap_size == y.heap_size &&
           x.stack_size == y.stack_size && x.code_flags == y.code_flags &&
           x.data_flags == y.data_flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ParsedDefinition first;
    try {
        first = kelx::rc::parse_module_definition(text, "fuzz.def");
    } catch (const kelx::rc::ParseError&) {
        return 0;
    }
    check_promises(first);
    const std::string again = write_definition(first);
    try {
        check(same(first, kelx::rc::parse_module_definition(again, "again.def")));
    } catch (const kelx::rc::ParseError& error) {
        std::fprintf(stderr, "%s\n--- written out ---\n%s\n", error.what(), again.c_str());
        std::abort();
    }
    return 0;
}
