// The one place where the GUI runs a command: Qt does not let exceptions leave a slot, so every
// slot that sends a command message runs it here. An error is shown in a message box; the user's
// own cancel ("Operation cancelled.") shows nothing.
#pragma once

#include <QString>
#include <functional>

class QWidget;

/// Runs Command; answers false when it raised (after showing why).
bool QVRunCommand(QWidget* Parent, const std::function<void()>& Command);

/// The caption of the program's message boxes.
inline const QString cQVBoxCaption = QStringLiteral("codeMorvane");
