// The class of each token kind in a parsed text. Loaded with the parsers: a page that leaves the
// colouring to the tokenizer worker never runs it.
import type { Tree } from '@lezer/common'
import { highlightTree, tagHighlighter, tags as t } from '@lezer/highlight'

// One class per token kind the style sheet colours; the most specific tag wins.
const highlighter = tagHighlighter([
  { tag: t.keyword, class: 'tok-keyword' },
  { tag: t.controlKeyword, class: 'tok-controlKeyword' },
  { tag: t.moduleKeyword, class: 'tok-moduleKeyword' },
  { tag: t.operatorKeyword, class: 'tok-operatorKeyword' },
  { tag: t.definitionKeyword, class: 'tok-definitionKeyword' },
  { tag: t.tagName, class: 'tok-tagName' },
  { tag: t.typeName, class: 'tok-typeName' },
  { tag: t.className, class: 'tok-className' },
  { tag: t.namespace, class: 'tok-namespace' },
  { tag: t.standard(t.name), class: 'tok-standard' },
  { tag: t.function(t.name), class: 'tok-function' },
  { tag: t.macroName, class: 'tok-macroName' },
  { tag: t.propertyName, class: 'tok-propertyName' },
  { tag: t.attributeName, class: 'tok-attributeName' },
  { tag: t.labelName, class: 'tok-labelName' },
  { tag: t.string, class: 'tok-string' },
  { tag: t.special(t.string), class: 'tok-string2' },
  { tag: t.regexp, class: 'tok-regexp' },
  { tag: t.character, class: 'tok-character' },
  { tag: t.docString, class: 'tok-docString' },
  { tag: t.number, class: 'tok-number' },
  { tag: t.integer, class: 'tok-integer' },
  { tag: t.float, class: 'tok-float' },
  { tag: t.bool, class: 'tok-bool' },
  { tag: t.null, class: 'tok-null' },
  { tag: t.atom, class: 'tok-atom' },
  { tag: t.escape, class: 'tok-escape' },
  { tag: t.comment, class: 'tok-comment' },
  { tag: t.lineComment, class: 'tok-lineComment' },
  { tag: t.blockComment, class: 'tok-blockComment' },
  { tag: t.docComment, class: 'tok-docComment' },
  { tag: t.meta, class: 'tok-meta' },
  { tag: t.processingInstruction, class: 'tok-processingInstruction' },
  { tag: t.operator, class: 'tok-operator' },
  { tag: t.punctuation, class: 'tok-punctuation' },
  { tag: t.separator, class: 'tok-separator' },
  { tag: t.bracket, class: 'tok-bracket' },
  { tag: t.paren, class: 'tok-paren' },
  { tag: t.brace, class: 'tok-brace' },
  { tag: t.squareBracket, class: 'tok-squareBracket' },
  { tag: t.angleBracket, class: 'tok-angleBracket' },
  { tag: t.invalid, class: 'tok-invalid' },
  { tag: t.strong, class: 'tok-strong' },
  { tag: t.emphasis, class: 'tok-emphasis' },
  { tag: t.heading, class: 'tok-heading' },
  { tag: t.link, class: 'tok-link' },
  { tag: t.strikethrough, class: 'tok-strikethrough' },
])

/** Hands `put` each coloured stretch of `tree` from `from` to `to`, with its class. */
export function highlightSpans(tree: Tree, from: number, to: number, put: (from: number, to: number, className: string) => void): void {
  highlightTree(tree, highlighter, put, from, to)
}
