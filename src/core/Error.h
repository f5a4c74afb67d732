// The failure of an operation whose caller needs only the sentence to show the user. Areas with more to tell
// (the server's code, git's exit status) keep their own error types; this one is for the rest.
#pragma once

#include <QString>

#include <expected>

struct Error
{
    QString message;

    friend bool operator==(const Error &, const Error &) = default;
};
