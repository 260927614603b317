// Parses and colours long texts away from the page's main thread (the text arrives as UTF-8
// bytes, a leading byte order mark kept so offsets match the page's text); the page receives the
// highlighted spans as arrays and builds a line's tokens only when the line is shown.
import type { LanguageKind } from './languages'
import { spansOf } from './tokenize'

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<{ id: number; bytes: Uint8Array; kind: LanguageKind }>) => void) | null
  postMessage(message: unknown, transfer?: Transferable[]): void
}

scope.onmessage = ({ data }) => {
  try {
    const spans = spansOf(new TextDecoder('utf-8', { ignoreBOM: true }).decode(data.bytes), data.kind)
    scope.postMessage({ id: data.id, spans }, [spans.from.buffer, spans.to.buffer, spans.classOf.buffer, ...(spans.lineStarts ? [spans.lineStarts.buffer] : [])])
  } catch {
    scope.postMessage({ id: data.id })
  }
}
