// Parses and colours long texts away from the page's main thread. The text arrives moved
// without a copy, as UTF-16 code units or as UTF-8 bytes (a leading byte order mark kept so
// offsets match the page's text; a lone surrogate becomes U+FFFD, one unit for one, so offsets
// still match); the page receives the highlighted spans as arrays and builds a line's tokens
// only when the line is shown.
import type { LanguageKind } from './languages'
import { parserFor } from './parsers'
import { spansOf, useParsers } from './tokenize'

useParsers(parserFor)

type Message = { id: number; kind: LanguageKind } & ({ bytes: Uint8Array } | { units: Uint16Array })

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Message>) => void) | null
  postMessage(message: unknown, transfer?: Transferable[]): void
}

// Uint16Array holds the units in the machine's order, little-endian on every platform we run on
const decode = (data: Message) =>
  'units' in data
    ? new TextDecoder('utf-16le', { ignoreBOM: true }).decode(data.units)
    : new TextDecoder('utf-8', { ignoreBOM: true }).decode(data.bytes)

scope.onmessage = ({ data }) => {
  try {
    const spans = spansOf(decode(data), data.kind)
    scope.postMessage({ id: data.id, spans }, [spans.from.buffer, spans.to.buffer, spans.classOf.buffer, ...(spans.lineStarts ? [spans.lineStarts.buffer] : [])])
  } catch {
    scope.postMessage({ id: data.id })
  }
}
