package com.morvel.editor;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

/**
 * Stands in for the editor in the launcher's tests and demo: records how the VM was started into
 * editor-record.txt in the current directory.
 */
public final class Editor {
    private Editor() {
    }

    public static void main(String[] args) throws IOException {
        List<String> lines = new ArrayList<>();
        lines.add("pid=" + ProcessHandle.current().pid());
        lines.add("java.library.path=" + System.getProperty("java.library.path"));
        lines.add("dervo.demo=" + System.getProperty("dervo.demo"));
        // What options files gave the VM: the largest heap it may take, and a property of their own.
        lines.add("max.heap=" + Runtime.getRuntime().maxMemory());
        lines.add("dervo.options=" + System.getProperty("dervo.options"));
        lines.add("user.dir=" + System.getProperty("user.dir"));
        // Which runtime ran the editor, and through which of its files: a bundled runtime's VM launcher
        // may be one file under several names.
        lines.add("java.home=" + System.getProperty("java.home"));
        lines.add("command=" + ProcessHandle.current().info().command().orElse(""));
        lines.add("argc=" + args.length);
        for (int i = 0; i < args.length; i++) {
            lines.add("arg" + i + "=" + args[i]);
        }
        // Written under another name and renamed, so a reader never sees half a record.
        Path partial = Path.of("editor-record.partial");
        Files.write(partial, lines, StandardCharsets.UTF_8);
        Files.move(partial, Path.of("editor-record.txt"), StandardCopyOption.REPLACE_EXISTING,
                StandardCopyOption.ATOMIC_MOVE);
    }
}
