/*
 * Tests how a command message finds its handler: it is offered to the component it was sent to and
 * then to the owners above, until a handler marks it handled. A chain of four recording components
 * shows which handlers ran and in what order. The other tests pin the id values, the error raised
 * for a message nobody handles, the stored truth value, and how text and object arguments reach a
 * handler.
 */
#include "QVMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVErrors.h"

namespace {

/// A component that records the ids it saw and handles the ones it was given.
class TRecorder : public TQVComponent {
 public:
  TRecorder(TQVComponent* Owner, std::string Name, std::vector<std::string>& Trace)
      : TQVComponent(Owner), fName(std::move(Name)), fTrace(Trace) {}
  void handle(uint32_t Id, bool Answer, bool MarkHandled = true) {
    // The answer is stored even when MarkHandled is false, so a handler further up can overwrite
    // it.
    Handle(Id, [this, Answer, MarkHandled](TQVMessage& m) {
      fTrace.push_back(fName);
      m.SetResult(Answer);
      if (MarkHandled) m.Handled = QVTrue;
    });
  }

 private:
  std::string fName;
  std::vector<std::string>& fTrace;
};

struct Chain {
  // The recorders keep a reference to trace, so it is declared first and outlives them; each owner
  // is likewise built before the component that names it.
  std::vector<std::string> trace;
  TRecorder hub{nullptr, "hub", trace};
  TRecorder workspace{&hub, "workspace", trace};
  TRecorder project{&workspace, "project", trace};
  TRecorder window{&project, "window", trace};
};

TEST(MessagesTest, IdsReadLikeDecimalNumbers) {
  EXPECT_EQ(QVM_CAN_ABOUT, QVM_BASE + 0x01);
  EXPECT_EQ(QVM_EXE_SAVE, 0x2410u);
  EXPECT_EQ(QVM_CAN_SELECTPROJECT, 0x2429u);
  EXPECT_EQ(QVM_EXE_SELECTPROJECT, 0x2430u);
  EXPECT_EQ(QVM_EXE_EXEFILTER, 0x2438u);
  EXPECT_EQ(sizeof(TQVMessage::Data), sizeof(void*));
}

TEST(MessagesTest, RoutingClimbsTheOwnerChainUntilAHandlerMarksItHandled) {
  Chain c;
  c.workspace.handle(QVM_CAN_SAVE, true);
  // The hub would answer false, so a true result shows that the workspace's answer was the one
  // returned.
  c.hub.handle(QVM_CAN_SAVE, false);
  EXPECT_TRUE(QVSendMessage(&c.window, QVM_CAN_SAVE));
  EXPECT_EQ(c.trace, (std::vector<std::string>{"workspace"}));
}

TEST(MessagesTest, AHandlerThatLeavesItUnhandledLetsTheOwnersAnswerToo) {
  Chain c;
  c.workspace.handle(QVM_CAN_EXIT, true, /*MarkHandled=*/false);
  c.hub.handle(QVM_CAN_EXIT, true);
  EXPECT_TRUE(QVSendMessage(&c.window, QVM_CAN_EXIT));
  EXPECT_EQ(c.trace, (std::vector<std::string>{"workspace", "hub"}));
}

TEST(MessagesTest, UnhandledMessagesRaiseWithTheIdMinus400InEightDigits) {
  const struct {
    uint32_t id;
    const char* text;
  } cases[] = {{QVM_CAN_ABOUT, "Unable to handle message ($00002001)."},
               {QVM_CAN_LOGEVENT, "Unable to handle message ($00002035)."},
               {QVM_EXE_EXEFILTER, "Unable to handle message ($00002038)."}};
  // A fresh chain per row has no handlers at all. The number shown is the id less 0x400:
  // QVM_EXE_EXEFILTER is 0x2438 and reads $00002038.
  for (auto& row : cases) {
    Chain c;
    try {
      QVSendMessage(&c.window, row.id);
      // Reached only when the send returns instead of raising.
      ADD_FAILURE() << row.text;
    } catch (const EQVError& e) {
      EXPECT_STREQ(e.what(), row.text);
    }
    TQVMessage m;
    m.Msg = row.id;
    QVPostMessage(&c.window, m);  // posting raises nothing
    EXPECT_EQ(m.Handled, QVFalse);
  }
}

TEST(MessagesTest, TruthValuesAreAllBitsSetAndArgumentsArePointerSized) {
  TQVMessage m;
  m.SetResult(true);
  EXPECT_EQ(m.Result, -1);
  std::string text = "a path";
  TQVString object;
  struct TEcho : TQVComponent {
    std::string seen;
    TQVString* object = nullptr;
    TEcho() {
      Handle(QVM_EXE_OPENURL, [this](TQVMessage& m) {
        seen = m.Text();
        m.Handled = QVTrue;
      });
      Handle(QVM_EXE_VIEWFILE, [this](TQVMessage& m) {
        object = m.Object<TQVString>();
        m.Handled = QVTrue;
      });
    }
  } echo;
  QVSendMessageText(&echo, QVM_EXE_OPENURL, text);
  QVSendMessageObject(&echo, QVM_EXE_VIEWFILE, &object);
  EXPECT_EQ(echo.seen, "a path");
  // Compares addresses: the handler must receive the sender's own object, not a copy.
  EXPECT_EQ(echo.object, &object);
}

TEST(MessagesTest, AnErrorInAHandlerEndsTheRoutingAndReachesTheSender) {
  Chain c;
  struct TThrower : TQVComponent {
    using TQVComponent::TQVComponent;
    void arm() {
      Handle(QVM_EXE_OPEN, [](TQVMessage&) { throw EQVError("Operation cancelled."); });
    }
  } thrower(&c.hub);
  thrower.arm();
  // The hub would record itself if routing went on past the error, so the empty trace proves that
  // it stopped.
  c.hub.handle(QVM_EXE_OPEN, true);
  EXPECT_THROW(QVSendMessage(&thrower, QVM_EXE_OPEN), EQVError);
  EXPECT_TRUE(c.trace.empty());
}

}  // namespace
