// Exchange and Lotus Notes directory names carried inside SMTP-shaped
// ("encapsulated") addresses, and back. Every routine writes only within
// the sizes it is given; over-long input is cut. Thread-safe: the routines
// touch nothing but their arguments.
#pragma once

#include <cstddef>
#include <string>

namespace stz::message {

// Sizes callers give for the outputs.
constexpr size_t kEncapsulatedSize = 4096;  // an encapsulated address
constexpr size_t kDisplayNameSize = 260;    // a display name or native name

// The address types, as the library hands them out.
char* AddressTypeEx();     // "EX"
char* AddressTypeNotes();  // "NOTES"
char* AddressTypeSmtp();   // "SMTP"

// "EX", "NOTES" or "SMTP" by the first eight characters of an address.
char* AddressType(const char* address);

// Native name -> "IMCEAEX-<base64>@exchange" / "IMCEALN-<base64>@lotus",
// with the display name derived from the native name. When the name is too
// long for smtp_size, only as much of it is encapsulated as fits.
void EX2SMTPAddr(const char* name, char* smtp, size_t smtp_size, char* display, size_t display_size);
void LN2SMTPAddr(const char* name, char* smtp, size_t smtp_size, char* display, size_t display_size);

// Encapsulated address -> native name (the first eight characters are taken
// as the prefix without looking at them).
void SMTP2EXAddr(const char* smtp, char* name, size_t name_size);
void SMTP2LNAddr(const char* smtp, char* name, size_t name_size);

// The encapsulated address of a native name of the type "EX" or "NOTES"
// (any case) as it stands in a message header: one line, without the line
// breaks of the base64 text (the unwrapping skips them either way), and the
// display name derived from the native name. False for any other type.
bool EncapsulateForHeader(const char* type, const char* name, std::string* address, std::string* display);

}  // namespace stz::message
