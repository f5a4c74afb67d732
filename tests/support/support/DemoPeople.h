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

// Alan lost his read access to the billing service two days ago, and with it the review of its #409.
inline constexpr char lostBy[] = "alan@example.com";
inline constexpr char lostRepository[] = "acme/billing-service";

inline bool lostAccess(const Person &person, QStringView fullName)
{
    return QLatin1StringView(person.email) == QLatin1StringView(lostBy) && fullName == QLatin1StringView(lostRepository);
}

// Whether `person` reads the workspace's GitHub repository `fullName` (owner/name) through Mirelo: the
// access rows, the repository lists and the reviews all ask this, so that every page agrees.
inline bool reads(const Person &person, QStringView fullName)
{
    return person.linked && !lostAccess(person, fullName);
}

inline bool manages(const Person &person)
{
    return QLatin1StringView(person.role) != QLatin1StringView("member");
}

} // namespace DemoPeople
