// Syntax tokens of one column of a pane, tokenized as one text in slices; rows show plain text
// until their colours are ready.
import { onBeforeUnmount, shallowRef, watch } from 'vue'
import { joinLines, tokenizeInSlices, type Token, type TokenizedText } from './tokenize'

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

  watch(
    [lines, path],
    ([current, currentPath]) => {
      cancel()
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
    },
    { immediate: true },
  )
  onBeforeUnmount(() => cancel())
  return tokens
}
