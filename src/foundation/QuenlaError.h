#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quenla {

// The one error type of the system: a domain (the type that failed), a numeric code, the sentence a
// user is shown, and the raw detail (a server's message, a library's error) that travels beside it.
class QuenlaError : public std::exception {
public:
    QuenlaError(QString domain, int code, QString description, QString detail = {});

    const QString &domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    // The user-facing sentence.
    const QString &description() const noexcept { return m_description; }
    const QString &detail() const noexcept { return m_detail; }

    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    QString m_detail;
    std::string m_what;
};

// Thrown at a cancellation checkpoint. Callers that show errors treat it as "nothing to show".
class CancellationError : public QuenlaError {
public:
    explicit CancellationError(
        QString description = QStringLiteral("The operation was cancelled."));
};

// The user-facing text of any exception: QuenlaError's description, otherwise what().
QString userFacingDescription(const std::exception &error);

} // namespace quenla
