// A closed menu gives focus back to its trigger a task after it goes. Keys typed quickly may
// have moved focus on by then (Escape, then Enter on a list that hands the keys to the pane
// beside it), and taking it back would leave the next keys where they were not meant to go.
// So focus goes back to the trigger only when nothing has taken it since. A context menu does
// not name its trigger, so its owner passes the element the keys go back to.
export function focusBackUnlessMoved(event: Event, owner?: HTMLElement | null): void {
  const menu = event.target
  if (!(menu instanceof HTMLElement)) return
  // the scope that gives focus back may be the positioning wrapper around the menu itself
  const labelled = menu.closest('[aria-labelledby]') ?? menu.querySelector('[aria-labelledby]')
  const trigger = owner ?? document.getElementById(labelled?.getAttribute('aria-labelledby') ?? '')
  if (!trigger) return
  event.preventDefault()
  setTimeout(() => {
    const active = document.activeElement
    if (!active || active === document.body || menu.contains(active)) trigger.focus()
  }, 0)
}
