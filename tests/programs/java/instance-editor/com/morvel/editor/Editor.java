package com.morvel.editor;

import dervo.instance.EditorInstance;
import java.awt.EventQueue;
import java.awt.Frame;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import javax.swing.DefaultListModel;
import javax.swing.JFrame;
import javax.swing.JList;
import javax.swing.JScrollPane;
import javax.swing.WindowConstants;

/**
 * The demonstration editor of the hand-over to a running editor: a window that lists every document it
 * was given, its own and those that later starts handed to it.
 *
 * <p>For the tests: with {@code -Ddervo.demo.record=<file>} it appends a line per document it received
 * ({@code open <path>}, or {@code front} for a start without one), in UTF-8 and flushed at once; with
 * {@code -Ddervo.demo.headless=true} it shows no window and runs until it is ended.
 */
public final class Editor {
    // Made on the event thread when first needed: a start that hands its documents over and ends
    // loads no Swing class.
    private static DefaultListModel<String> documentList;
    private static JFrame window;
    private static OutputStream record;

    private Editor() {
    }

    public static void main(String[] args) throws InterruptedException {
        boolean headless = Boolean.getBoolean("dervo.demo.headless");
        if (headless) {
            System.setProperty("java.awt.headless", "true");
        }
        if (!EditorInstance.start(args, Editor::open)) {
            // The running editor has the documents.
            System.exit(0);
        }
        List<Path> own = new ArrayList<>();
        for (String argument : args) {
            own.add(Paths.get(argument).toAbsolutePath());
        }
        EventQueue.invokeLater(() -> {
            if (!headless) {
                showWindow();
            }
            if (!own.isEmpty()) {
                open(own);
            }
        });
        if (headless) {
            // Nothing else keeps the process alive: the hand-over's watcher is a daemon thread.
            new CountDownLatch(1).await();
        }
    }

    /** Lists the documents (on the event thread), or only comes to the front for none. */
    private static void open(List<Path> documents) {
        if (documents.isEmpty()) {
            note("front");
        }
        for (Path document : documents) {
            documents().addElement(document.toString());
            note("open " + document);
        }
        if (window != null) {
            window.setExtendedState(window.getExtendedState() & ~Frame.ICONIFIED);
            window.toFront();
        }
    }

    private static DefaultListModel<String> documents() {
        if (documentList == null) {
            documentList = new DefaultListModel<>();
        }
        return documentList;
    }

    /** Appends a line to the record, when there is one; on the event thread, like every opening. */
    private static void note(String line) {
        String recordName = System.getProperty("dervo.demo.record");
        if (recordName == null) {
            return;
        }
        try {
            if (record == null) {
                record = new FileOutputStream(recordName, true);
            }
            record.write((line + "\n").getBytes(StandardCharsets.UTF_8));
            record.flush();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    private static void showWindow() {
        window = new JFrame("Documents - demonstration editor (pid " + ProcessHandle.current().pid() + ")");
        window.setDefaultCloseOperation(WindowConstants.EXIT_ON_CLOSE);
        window.add(new JScrollPane(new JList<>(documents())));
        window.setSize(560, 320);
        window.setLocationByPlatform(true);
        window.setVisible(true);
    }
}
