// Runs `work` in the task after the window paints its next frame: the page is laid out by then,
// so sizes cost nothing to read, and nothing on screen waits for the work. Answers its cancel.
export function afterPaint(work: () => void): () => void {
  let frame = 0
  let task: ReturnType<typeof setTimeout> | undefined
  const later = () => {
    frame = 0
    task = setTimeout(work, 0)
  }
  if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(later)
  else later()
  return () => {
    if (frame) cancelAnimationFrame(frame)
    clearTimeout(task)
  }
}
