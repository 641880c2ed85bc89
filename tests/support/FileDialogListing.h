#pragma once

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quenla::test {

// The file dialog a chooser opened under `window`, pointed at `folder` and set to match names
// case-sensitively as the desktop's own choosers do, lists exactly `expected` (in any order);
// then it is cancelled.
inline void expectCaseSensitiveListing(QWidget &window, const QString &folder, QStringList expected)
{
    auto *dialog = window.findChild<QFileDialog *>();
    ASSERT_NE(dialog, nullptr);
    dialog->setFilter(dialog->filter() | QDir::CaseSensitive);
    dialog->setDirectory(folder);
    ASSERT_NE(dialog->findChild<QFileSystemModel *>(), nullptr);
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    const auto shownNames = [&] {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            names << list->model()->index(row, 0, list->rootIndex()).data().toString();
        names.sort();
        return names;
    };
    expected.sort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames() == expected; }, 5000))
        << shownNames().join(u',').toStdString();
    dialog->reject();
}

} // namespace quenla::test
