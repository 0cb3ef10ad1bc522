/*
 * Routes Expat callbacks through static functions that recover the guard from the parser's user
 * data. Each passes the caller's own user data to the real handler inside a try block. The first
 * exception is recorded and stops the parser.
 */
#include "ds_expat_guard.h"

#include <cstdio>
#include <exception>

DSExpatGuard::DSExpatGuard(XML_Parser parser, void *userData, Start start, End end, Characters characters)
    : parser_(parser), userData_(userData), handlers_{start, end, characters}
{
    XML_SetUserData(parser, this);
    // A missing handler is registered as null, so Expat never enters the static function that
    // would call it.
    XML_SetElementHandler(parser, start ? &DSExpatGuard::start : nullptr, end ? &DSExpatGuard::end : nullptr);
    XML_SetCharacterDataHandler(parser, characters ? &DSExpatGuard::characters : nullptr);
}

template <typename Handler, typename... Args> void DSExpatGuard::run(Handler handler, Args... args) noexcept
{
    // Expat may still deliver some callbacks after XML_StopParser; they must not reach a handler
    // that has already failed.
    if (threw_)
        return;
    try {
        handler(userData_, args...);
        return;
    } catch (const std::exception &e) {
        what_ = e.what();
    } catch (...) {
        what_ = "something that is not an exception";
    }
    threw_ = true;
    std::fprintf(stderr, "Korvid: an XML handler threw (%s); the parse was stopped\n", what_.c_str());
    XML_StopParser(parser_, XML_FALSE);
}

void XMLCALL DSExpatGuard::start(void *guard, const XML_Char *name, const XML_Char **attributes)
{
    auto *self = static_cast<DSExpatGuard *>(guard);
    self->run(self->handlers_.start, name, attributes);
}

void XMLCALL DSExpatGuard::end(void *guard, const XML_Char *name)
{
    auto *self = static_cast<DSExpatGuard *>(guard);
    self->run(self->handlers_.end, name);
}

void XMLCALL DSExpatGuard::characters(void *guard, const XML_Char *s, int length)
{
    auto *self = static_cast<DSExpatGuard *>(guard);
    self->run(self->handlers_.characters, s, length);
}
