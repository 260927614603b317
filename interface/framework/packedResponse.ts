// Reads the envelope a response carries. The desktop window's scheme sends a long answer
// deflated, saying so in a header: the web view passes a response on in pieces of 8 KiB, each
// through shared memory made and dropped in two processes, and those pieces, not the bytes,
// are what a long answer costs there. The loopback host's answers come as they are.
export const PACKED_HEADER = 'x-velmor-packed'

export function readEnvelope(response: Response): Promise<unknown> {
  if (response.headers.get(PACKED_HEADER) !== 'deflate' || !response.body) return response.json()
  return new Response(response.body.pipeThrough(new DecompressionStream('deflate'))).json()
}

/** A response's bytes, read elsewhere, as a response again: `packed` is its header's value. */
export function responseOf(bytes: ArrayBuffer, packed: string | null): Response {
  return new Response(bytes, { headers: packed ? { [PACKED_HEADER]: packed } : {} })
}
