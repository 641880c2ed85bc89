#pragma once

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace quenla::test {

// Qt's model tester on `model` for as long as this lives: every breach of the item model contract
// that it finds (a wrong row count after an insert, a parent that does not match, data for a bad
// role) fails the running test.
class ModelContractCheck {
public:
    explicit ModelContractCheck(QAbstractItemModel *model)
        : m_tester(model, QAbstractItemModelTester::FailureReportingMode::Warning)
    {
    }
    ModelContractCheck(const ModelContractCheck &) = delete;
    ModelContractCheck &operator=(const ModelContractCheck &) = delete;

private:
    // The tester reports through warnings of its logging category; this turns them into test
    // failures and passes every other message on.
    struct FailureRoute {
        FailureRoute() { previous() = qInstallMessageHandler(&report); }
        ~FailureRoute() { qInstallMessageHandler(previous()); }

        static void report(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
        {
            if (type != QtDebugMsg && context.category &&
                qstrcmp(context.category, "qt.modeltest") == 0) {
                ADD_FAILURE() << "model contract: " << message.toStdString();
                return;
            }
            if (previous())
                previous()(type, context, message);
        }
        static QtMessageHandler &previous()
        {
            static QtMessageHandler handler = nullptr;
            return handler;
        }
    };

    // Made first, so that the tester's first checks, in its constructor, are reported too.
    FailureRoute m_route;
    QAbstractItemModelTester m_tester;
};

} // namespace quenla::test
