/*
 * Signals and the session's end both reach one termination decision. SignalWatch runs a private
 * GLib loop on its own thread with sources for SIGTERM, SIGINT and SIGHUP; its destructor queues a
 * quit into that loop and joins the thread. ask_terminate asks the termination handler: Now
 * finishes, Cancel does nothing, and Later marks the request pending and, for the session's end,
 * holds logout. reply_to_terminate later settles a pending request on the main thread by finishing
 * or lifting the hold.
 */
#include "platform/gtk/termination.hpp"

#include <glib-unix.h>

#include <csignal>

#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace pexora::platform::gtk {

SignalWatch::SignalWatch(std::function<void()> on_signal)
    : on_signal_(std::move(on_signal)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    GSource* source = g_unix_signal_source_new(sig);
    g_source_set_callback(
        source,
        [](gpointer self) -> gboolean {
          static_cast<SignalWatch*>(self)->on_signal_();
          // Keeping the source means a second signal calls on_signal_ again.
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

SignalWatch::~SignalWatch() {
  // Quit from inside the loop: a quit before the thread's loop runs would be lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(quit, context_);
  g_source_unref(quit);
  // The loop and context are unreffed only after the thread has left the loop.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void GtkApp::ask_terminate(bool from_session) {
  if (finished_) return;
  // Without a handler the reply is Now, so termination happens at once.
  const TerminateReply reply = termination_handler_ ? termination_handler_() : TerminateReply::Now;
  switch (reply) {
    case TerminateReply::Now:
      terminate_pending_ = false;
      finish(0);
      break;
    case TerminateReply::Cancel:
      break;
    case TerminateReply::Later:
      terminate_pending_ = true;
      // Hold the session's end while the page saves.
      if (from_session && !inhibit_cookie_) {
        // A non-zero cookie means the hold is already in place, so a repeated session request adds
        // no second hold.
        auto win = active_window();
        inhibit_cookie_ = gtk_application_inhibit(app_, win ? win->native() : nullptr, GTK_APPLICATION_INHIBIT_LOGOUT,
                                                  spec_.logout_hold_reason.c_str());
      }
      break;
  }
}

void GtkApp::set_termination_handler(TerminationHandler handler) {
  if (!on_main_thread("set_termination_handler")) return;
  termination_handler_ = std::move(handler);
}

void GtkApp::reply_to_terminate(bool terminate) {
  (void)run_on_main([this, terminate] {
    // A reply with no pending Later, or a second reply, is ignored.
    if (!terminate_pending_) return;
    terminate_pending_ = false;
    if (terminate) {
      finish(0);
    } else {
      clear_inhibit();
    }
  });
}

void GtkApp::clear_inhibit() {
  if (inhibit_cookie_ && app_) gtk_application_uninhibit(app_, inhibit_cookie_);
  // Zero marks no hold, so the next Later from the session can hold logout again.
  inhibit_cookie_ = 0;
}

// The session's query-end takes the same road as a signal, with from_session set.
void GtkApp::on_query_end(GtkApplication*, gpointer self) { static_cast<GtkApp*>(self)->ask_terminate(true); }

}  // namespace pexora::platform::gtk
