package com.morvel.editor;

import java.awt.BorderLayout;
import java.awt.Font;
import java.awt.Graphics;
import java.awt.Toolkit;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;
import javax.swing.JButton;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.JMenu;
import javax.swing.JMenuBar;
import javax.swing.JMenuItem;
import javax.swing.JScrollPane;
import javax.swing.JTextArea;
import javax.swing.JToolBar;
import javax.swing.SwingUtilities;

/**
 * A small Swing editor for the class-data sharing bench: a window with a menu bar, a toolbar, a 200 KB
 * document and a status bar. When its document has painted for the first time and the display has drawn
 * it (Toolkit.sync), it writes a record into the file its one argument names and exits: the time of that
 * first paint in nanoseconds since 1970, its maximum heap, and the class-data archives the VM mapped
 * (from /proc/self/maps).
 */
public final class Editor {
    private static final int DOCUMENT_BYTES = 200 * 1024;

    private Editor() {
    }

    public static void main(String[] args) {
        final Path record = Path.of(args[0]);
        SwingUtilities.invokeLater(() -> show(record));
    }

    private static void show(Path record) {
        JFrame frame = new JFrame("Dervo");
        frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
        frame.setJMenuBar(menuBar());
        JToolBar toolBar = new JToolBar();
        for (String name : new String[] {"New", "Open", "Save", "Cut", "Copy", "Paste", "Find", "Replace"}) {
            toolBar.add(new JButton(name));
        }
        JTextArea text = new JTextArea(document()) {
            private boolean painted;

            @Override
            protected void paintComponent(Graphics graphics) {
                super.paintComponent(graphics);
                if (!painted) {
                    painted = true;
                    SwingUtilities.invokeLater(() -> firstPaint(record));
                }
            }
        };
        text.setFont(new Font(Font.MONOSPACED, Font.PLAIN, 13));
        frame.add(toolBar, BorderLayout.NORTH);
        frame.add(new JScrollPane(text), BorderLayout.CENTER);
        frame.add(new JLabel("Ready"), BorderLayout.SOUTH);
        frame.setSize(900, 700);
        frame.setVisible(true);
    }

    private static JMenuBar menuBar() {
        JMenuBar bar = new JMenuBar();
        String[][] menus = {
            {"File", "New", "Open...", "Save", "Save As...", "Close", "Exit"},
            {"Edit", "Undo", "Redo", "Cut", "Copy", "Paste", "Select All"},
            {"View", "Zoom In", "Zoom Out", "Word Wrap"},
            {"Help", "About"},
        };
        for (String[] items : menus) {
            JMenu menu = new JMenu(items[0]);
            for (int index = 1; index < items.length; index++) {
                menu.add(new JMenuItem(items[index]));
            }
            bar.add(menu);
        }
        return bar;
    }

    private static String document() {
        StringBuilder builder = new StringBuilder(DOCUMENT_BYTES);
        for (int line = 1; builder.length() < DOCUMENT_BYTES; line++) {
            builder.append("Line ").append(line).append(": the quick brown fox jumps over the lazy dog.\n");
        }
        return builder.toString();
    }

    private static void firstPaint(Path record) {
        Toolkit.getDefaultToolkit().sync();
        Instant painted = Instant.now();
        List<String> lines = new ArrayList<>();
        lines.add("paint_ns=" + (painted.getEpochSecond() * 1_000_000_000L + painted.getNano()));
        lines.add("max_heap=" + Runtime.getRuntime().maxMemory());
        lines.add("archives=" + String.join(",", mappedArchives()));
        try {
            Path partial = Path.of(record + ".partial");
            Files.write(partial, lines, StandardCharsets.UTF_8);
            Files.move(partial, record, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } catch (IOException failure) {
            failure.printStackTrace();
        }
        System.exit(0);
    }

    // The archives the VM mapped: the runtime's base archive and the application's, by file name.
    private static List<String> mappedArchives() {
        List<String> archives = new ArrayList<>();
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/maps"), StandardCharsets.UTF_8)) {
                int slash = line.lastIndexOf('/');
                if (line.endsWith(".jsa") && slash >= 0 && !archives.contains(line.substring(slash + 1))) {
                    archives.add(line.substring(slash + 1));
                }
            }
        } catch (IOException failure) {
            archives.add("unknown");
        }
        return archives;
    }
}
