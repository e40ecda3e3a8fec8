// The guard around the views' event handlers: a failure becomes the program's message,
// never an exception through Qt's event loop.
#include "common/texts.h"
#include "navigation/view_guard.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class Thrower : public QObject {
public:
    void Fail(bool logFailure) {
        if (logFailure) throw db::DbError(10, "disk I/O error");
        throw std::runtime_error("The photo folder cannot be read.");
    }
    bool eventFilter(QObject*, QEvent* event) override {
        return GuardedFilter([&]() -> bool {
            if (event->type() == QEvent::User) throw db::DbError(5, "locked");
            return event->type() == QEvent::User + 1;
        });
    }
};

}  // namespace

TEST(ViewGuard, AFailureInAHandlerIsShownAndTheEventGoesOn) {
    {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }
    testsupport::DialogsScope scope;
    Thrower thrower;
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, &thrower, GuardedSlot(&thrower, &Thrower::Fail));
    Q_EMIT button.clicked(true);    // a failure of the log
    Q_EMIT button.clicked(false);   // any other failure says what it was
    ASSERT_EQ(scope.dialogs.asked().size(), 2u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, Global_Functions::GetText(299));
    EXPECT_EQ(scope.dialogs.asked()[1].request.text, Global_Functions::GetText(6814));   // never its English

    QObject target;
    target.installEventFilter(&thrower);
    QEvent failing(QEvent::User);
    EXPECT_NO_THROW(QApplication::sendEvent(&target, &failing));
    EXPECT_EQ(scope.dialogs.asked().size(), 3u);
    QEvent eaten(QEvent::Type(QEvent::User + 1));
    EXPECT_TRUE(thrower.eventFilter(&target, &eaten));
}
