// The people of the demo's workspace Acme, one table for every page that names them: the members page
// and its provider links, the access lists, the connections they made and linked, and the authors of
// pull requests. Katherine has a GitHub account but has not linked it to Mirelo.
#pragma once

#include <QString>
#include <QStringView>

namespace DemoPeople {

struct Person
{
    const char *name;
    const char *email;
    const char *role; // "owner", "admin" or "member"
    const char *github;
    bool linked; // whether the GitHub account is linked to Mirelo
};

inline constexpr Person people[] = {
    {"Ada Lovelace", "ada@example.com", "owner", "ada-lovelace", true},
    {"Grace Hopper", "grace@example.com", "admin", "grace-hopper", true},
    {"Alan Turing", "alan@example.com", "member", "alan-turing", true},
    {"Katherine Johnson", "katherine@example.com", "member", "katherine-johnson", false},
};

inline const Person *byEmail(QStringView email)
{
    for (const Person &person : people) {
        if (email == QLatin1StringView(person.email))
            return &person;
    }
    return nullptr;
}

inline bool manages(const Person &person)
{
    return QLatin1StringView(person.role) != QLatin1StringView("member");
}

} // namespace DemoPeople
