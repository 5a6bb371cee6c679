/*
 * Tells the user why the database could not be opened and how to recover from a backup.
 * for_database gathers the facts from the data folder, details turns them into text, and show puts
 * that text in a modal dialog. Gathering only looks at what is there, so problems with the backups
 * leave the original message intact.
 */
#include "platform/process/startup_failure.hpp"

#include "backup/config.hpp"
#include "backup/listing.hpp"
#include "backup/restore.hpp"

#include <gtk/gtk.h>

namespace platform::startup_failure {

namespace {
constexpr std::size_t kListed = 10;  // the newest backups named in the dialog
}

Report for_database(std::string message, const std::filesystem::path& data_dir) {
    Report r;
    r.message = std::move(message);
    r.data_dir = data_dir;
    auto config = backup::config::load_config(data_dir);
    // A configured backup folder wins over the default one inside the data folder.
    r.backup_dir = config.backup_dir ? std::filesystem::path(*config.backup_dir) : data_dir / "backups";
    r.replaced_by_restore = backup::restore_left_files_parked(data_dir);
    std::error_code ec;
    // This overload reports through ec instead of throwing; an error counts as no safety copy.
    r.safety_copy = std::filesystem::exists(data_dir / backup::kSafetyCopyFile, ec);
    // A listing that fails leaves the list empty, and only valid backups are offered.
    if (auto list = backup::list_backups(r.backup_dir)) {
        for (auto& b : *list)
            if (b.is_valid) r.backups.push_back(std::move(b));
    }
    return r;
}

std::string details(const Report& report) {
    std::string text = report.message;
    // Without a data folder there is nothing to say about files or backups, so the message stands
    // alone.
    if (!report.data_dir) return text;
    text += "\n\n数据文件夹：" + backup::path_text(*report.data_dir) + "\n";
    if (report.replaced_by_restore)
        text += std::string("数据库文件已被恢复的备份替换；恢复前的数据库和图片保存在数据文件夹的 .restore_staging/previous 中") +
                (report.safety_copy ? "，恢复前的数据库另有一份副本 _pre_restore_safety.db。\n\n" : "。\n\n");
    else
        text += "数据库文件没有被改动。\n\n";
    const std::string folder = backup::path_text(report.backup_dir);
    if (report.backups.empty()) {
        text += "备份文件夹 " + folder + " 中没有可恢复的备份。";
        return text;
    }
    text += "备份文件夹 " + folder + " 中的备份可以恢复：\n";
    // Names the first kListed entries in the order of the list. With 13 backups, ten are named and
    // the line after them counts the other 3.
    for (std::size_t i = 0; i < report.backups.size() && i < kListed; ++i)
        text += "  • " + report.backups[i].filename + "（" + report.backups[i].created_at + "）\n";
    if (report.backups.size() > kListed)
        text += "  …以及另外 " + std::to_string(report.backups.size() - kListed) + " 个较早的备份\n";
    text += "\n恢复方法：先把数据文件夹中的 orvanta.db 移到别处保存，再把一个备份 ZIP 中的 orvanta.db"
            "（以及 images、logos 文件夹）解压到数据文件夹，然后重新启动 Orvanta。";
    return text;
}

void show(const Report& report) {
    // The failure may come before GTK is initialised, so this tries to do it here. Without a
    // display it returns and shows nothing.
    if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr)) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               "Orvanta 无法启动");
    // Passing the text through "%s" keeps a percent sign in a path or message from being read as a
    // format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details(report).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Orvanta");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    // Blocks in its own loop until the user answers, so the program's main loop need not be
    // running.
    gtk_dialog_run(GTK_DIALOG(dialog));
    // The pending events are handled here so that the window really disappears even if no main
    // loop runs afterwards.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace platform::startup_failure
