#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// Errors that nothing else handled: the text of the error and a stack (or where it happened).
// The app shell installs its hook here (pending crash, crash report); without one the error is
// logged. Core code reaches the shell's hook only through this.
using UncaughtErrorHook = std::function<void(const QString &error, const QString &stack)>;
void setUncaughtErrorHook(UncaughtErrorHook hook);
void reportUncaughtError(const QString &error, const QString &stack);

// The text of the exception being handled; call only inside a catch block.
QString currentExceptionText();

// Starts work that nobody waits for. A coroutine keeps its exception in its task, and a task
// nobody awaits drops it unseen: this awaits the task and hands any exception to the hook, with
// `where` naming the work in the stack text. Every detached coroutine is started through this.
void runDetached(QCoro::Task<> task, const char *where);

} // namespace kelvo
