// A code line's markup built as one string: a window of rows set this way costs the page one
// assignment per line instead of an element and a component per token. Every text is escaped;
// class names come from the colouring table and the emphasis marks.
import type { Token } from './tokenize'

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ESCAPES[c])
}

/** The line's tokens (or its plain text) as markup; emphasised tokens carry the side's mark. */
export function lineHtml(tokens: readonly Token[] | null | undefined, text: string | null | undefined, emphasis?: 'added' | 'removed'): string {
  if (!tokens) return escapeHtml(text ?? '')
  let out = ''
  const mark = emphasis === 'added' ? 'emphasis-added' : 'emphasis-removed'
  for (const token of tokens) {
    const classes = token.isEmphasized ? (token.className ? `${token.className} ${mark}` : mark) : token.className
    out += classes ? `<span class="${escapeHtml(classes)}">${escapeHtml(token.text)}</span>` : `<span>${escapeHtml(token.text)}</span>`
  }
  return out
}
