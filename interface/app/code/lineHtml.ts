// A code line's markup built as one string: a window of rows set this way costs the page one
// assignment per line instead of an element and a component per token. Every text is escaped;
// class names come from the colouring table and the emphasis marks.
import type { Token } from './tokenize'

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }
const SPECIAL = /[&<>"]/

export function escapeHtml(text: string): string {
  // most tokens hold nothing to escape: a test is far cheaper than a replace with a callback
  return SPECIAL.test(text) ? text.replace(/[&<>"]/g, (c) => ESCAPES[c]) : text
}

/** The line's tokens (or its plain text) as markup; emphasised tokens carry the side's mark. */
export function lineHtml(tokens: readonly Token[] | null | undefined, text: string | null | undefined, emphasis?: 'added' | 'removed'): string {
  if (!tokens) return escapeHtml(text ?? '')
  let out = ''
  const mark = emphasis === 'added' ? 'emphasis-added' : 'emphasis-removed'
  for (const token of tokens) {
    const classes = token.isEmphasized ? (token.className ? `${token.className} ${mark}` : mark) : token.className
    // a token without a class is bare text: an element each cost the desktop window's style
    // pass about a quarter of a row's time, at every scroll step that brings rows in
    out += classes ? `<span class="${escapeHtml(classes)}">${escapeHtml(token.text)}</span>` : escapeHtml(token.text)
  }
  return out
}

/**
 * Lines longer than this draw only the stretch of them near the view: laying out a minified
 * file's line of megabytes takes the page seconds. The row keeps its full width, so it
 * scrolls across as before.
 */
export const LONG_LINE = 10_000
// Laying out a coloured stretch costs the page about a millisecond per hundred characters on
// each side, in the task that shows it: a few screens' worth is drawn, not thousands of
// characters, and a scroll of a screen or two still redraws nothing.
const STRETCH = 500

/**
 * The characters [from, to) of a long line drawn while characters `first` to `first + count`
 * are in view: whole stretches around them, so a small scroll redraws nothing.
 */
export function drawnStretch(first: number, count: number): [number, number] {
  const from = Math.max(0, (Math.floor(Math.max(0, first) / STRETCH) - 1) * STRETCH)
  const to = (Math.floor((Math.max(0, first) + Math.max(0, count)) / STRETCH) + 2) * STRETCH
  return [from, to]
}
