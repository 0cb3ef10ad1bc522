#pragma once

#include <expat.h>

#include <string>

// Installs the element and character handlers of an Expat parser behind a
// guard, which becomes the parser's user data. A handler that throws stops
// the parser (the parse then ends with XML_ERROR_ABORTED) and what it threw
// is kept here, so no exception crosses Expat's frames. The guard must
// outlive the parse.
class DSExpatGuard {
public:
    using Start = XML_StartElementHandler;
    using End = XML_EndElementHandler;
    using Characters = XML_CharacterDataHandler;

    DSExpatGuard(XML_Parser parser, void *userData, Start start, End end, Characters characters);
    DSExpatGuard(const DSExpatGuard &) = delete;
    DSExpatGuard &operator=(const DSExpatGuard &) = delete;

    bool threw() const { return threw_; }
    // What the handler threw, for an error message.
    const std::string &what() const { return what_; }

private:
    struct Handlers {
        Start start;
        End end;
        Characters characters;
    };
    template <typename Handler, typename... Args> void run(Handler handler, Args... args) noexcept;
    static void XMLCALL start(void *guard, const XML_Char *name, const XML_Char **attributes);
    static void XMLCALL end(void *guard, const XML_Char *name);
    static void XMLCALL characters(void *guard, const XML_Char *s, int length);

    XML_Parser parser_;
    void *userData_;
    Handlers handlers_;
    bool threw_ = false;
    std::string what_;
};
