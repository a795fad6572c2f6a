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
        lines.add("user.dir=" + System.getProperty("user.dir"));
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
