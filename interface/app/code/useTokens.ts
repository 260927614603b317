// Syntax tokens of one column of a pane, tokenized as one text in slices; rows show plain text
// until their colours are ready.
import { onBeforeUnmount, shallowRef, watch } from 'vue'
import { joinLines, tokenizeInSlices, type Token, type TokenizedText } from './tokenize'

const LARGE = 5000

export interface ColumnTokens {
  /** Tokens of row `i`, or null when that row has no line in this column. */
  line(i: number): Token[] | null
}

export function useColumnTokens(
  lines: () => readonly (string | null | undefined)[],
  path: () => string | null | undefined,
) {
  const tokens = shallowRef<ColumnTokens | null>(null)
  let cancel: () => void = () => {}

  const wrap = (tokenized: TokenizedText, positions: Int32Array): ColumnTokens => ({
    line: (i) => (positions[i] === undefined || positions[i] < 0 ? null : tokenized.line(positions[i])),
  })

  function start(current: readonly (string | null | undefined)[], currentPath: string | null | undefined): void {
    const { text, positions, any } = joinLines(current)
    if (!any) {
      tokens.value = { line: () => null }
      return
    }
    const started = tokenizeInSlices(text, currentPath, (done) => {
      tokens.value = wrap(done, positions)
    })
    cancel = started.cancel
    tokens.value = started.now ? wrap(started.now, positions) : null
  }

  let previous: { lines: readonly (string | null | undefined)[]; path: string | null | undefined } | null = null
  const unchanged = (current: readonly (string | null | undefined)[], currentPath: string | null | undefined) =>
    previous !== null && previous.path === currentPath && previous.lines.length === current.length &&
    current.every((line, i) => line === previous!.lines[i])

  watch(
    [lines, path],
    ([current, currentPath]) => {
      // a new answer with the same lines (the other panes of a merge after a choice) keeps its colours
      if (unchanged(current, currentPath)) return
      previous = { lines: current, path: currentPath }
      cancel()
      if (current.length <= LARGE) {
        start(current, currentPath)
        return
      }
      // A large file shows its rows first; joining and tokenizing follow in tasks of their own.
      tokens.value = null
      let cancelled = false
      const timer = setTimeout(() => {
        if (!cancelled) start(current, currentPath)
      }, 0)
      cancel = () => {
        cancelled = true
        clearTimeout(timer)
      }
    },
    { immediate: true },
  )
  onBeforeUnmount(() => cancel())
  return tokens
}
