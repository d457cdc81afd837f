/*
 * Stores an exception's text in two forms when it is constructed.
 */
#include "workbook/core/VzExceptions.h"

// Relies on message_ being declared before utf8_: the conversion reads the moved-in text.
EVivuZedException::EVivuZedException(UString message)
    : message_(std::move(message)), utf8_(rtl::ToUtf8(message_)) {}
