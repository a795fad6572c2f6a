package dervo.instance;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;

/**
 * One request of the hand-over, version 1: open a document, or only come to the front. The parser is
 * strict: a file that is not exactly of this form is dropped, never half read.
 */
final class Request {
    /** The largest request file, in bytes: a path of any length the platforms allow fits well within. */
    static final int MAX_BYTES = 64 * 1024;

    static final String HEADER = "dervo-request 1";
    static final String OPEN = "open";
    static final String FRONT = "front";
    static final String NAME_SUFFIX = ".request";

    /** The document's path as written in the request, or null for a request to come to the front. */
    final String document;

    private Request(String document) {
        this.document = document;
    }

    static Request open(String document) {
        if (!isDocumentText(document)) {
            throw new IllegalArgumentException("a document path is not empty and holds no line feed or NUL");
        }
        return new Request(document);
    }

    static Request front() {
        return new Request(null);
    }

    /** The request's file contents, in UTF-8. */
    byte[] encode() {
        String text = document == null ? HEADER + "\n" + FRONT + "\n" : HEADER + "\n" + OPEN + "\n" + document + "\n";
        return text.getBytes(StandardCharsets.UTF_8);
    }

    /**
     * The request that the first {@code length} bytes of {@code bytes} hold, or null when they are not
     * one: more than {@link #MAX_BYTES}, not valid UTF-8, of another version or action, a line without
     * its line feed, or anything more than the lines of the format.
     */
    static Request parse(byte[] bytes, int length) {
        if (length > MAX_BYTES || length > bytes.length) {
            return null;
        }
        String text = strictUtf8(bytes, length);
        if (text == null || !text.endsWith("\n")) {
            return null;
        }
        // The final line feed ends the last line; split keeps the empty lines between the others.
        String[] lines = text.substring(0, text.length() - 1).split("\n", -1);
        if (lines.length < 2 || !lines[0].equals(HEADER)) {
            return null;
        }
        if (lines.length == 2 && lines[1].equals(FRONT)) {
            return front();
        }
        if (lines.length == 3 && lines[1].equals(OPEN) && isDocumentText(lines[2])) {
            return new Request(lines[2]);
        }
        return null;
    }

    /** Whether a file name is a request's: {@code <process id>-<unique>.request}. */
    static boolean isRequestName(String name) {
        int digits = 0;
        while (digits < name.length() && name.charAt(digits) >= '0' && name.charAt(digits) <= '9') {
            digits++;
        }
        return digits > 0 && digits < name.length() && name.charAt(digits) == '-'
                && name.length() >= digits + 1 + NAME_SUFFIX.length() && name.endsWith(NAME_SUFFIX);
    }

    private static boolean isDocumentText(String document) {
        return document != null && !document.isEmpty() && document.indexOf('\n') < 0 && document.indexOf('\0') < 0;
    }

    /** The text of UTF-8 bytes, or null when they are not valid UTF-8 (overlong forms and encoded
     *  surrogates included). */
    private static String strictUtf8(byte[] bytes, int length) {
        CharsetDecoder decoder = StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT);
        try {
            CharBuffer chars = decoder.decode(ByteBuffer.wrap(bytes, 0, length));
            return chars.toString();
        } catch (CharacterCodingException e) {
            return null;
        }
    }
}
