/**
 * The running editor's side of the hand-over: {@link dervo.instance.EditorInstance} is the whole of the
 * public interface.
 */
package dervo.instance;
