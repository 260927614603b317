// A run of rows kept as markup: each row is one element written from its markup string, and a
// group of rows is brought up to date by comparing those strings. Built through the framework,
// a window's rows cost an element, attributes and a parse of its own per row and a removal per
// row that left, which made a far jump in a large diff a long task; here a jump is one parse of
// all the rows and one swap, and a small move parses only the rows it adds.

export interface RowMarkup {
  /** Tells a row from the others of the group (its index). */
  key: string
  /** The row's markup: exactly one element. */
  html: string
}

const written = new WeakMap<Element, RowMarkup>()
let scratch: HTMLElement | null = null

/** Elements for markups, in order, parsed at once outside the page. */
function parse(markups: readonly RowMarkup[]): Element[] {
  scratch ??= document.createElement('div')
  scratch.innerHTML = markups.map((m) => m.html).join('')
  const made = [...scratch.children]
  made.forEach((el, i) => written.set(el, markups[i]))
  scratch.replaceChildren()
  return made
}

/**
 * Makes `group`'s children the elements of `rows`, in order: a row whose key and markup are
 * those it was written with keeps its element, the others are written anew in one parse.
 */
export function patchRows(group: HTMLElement, rows: readonly RowMarkup[]): void {
  const old = [...group.children]
  const byKey = new Map<string, Element>()
  for (const el of old) {
    const markup = written.get(el)
    if (markup) byKey.set(markup.key, el)
  }
  const kept: (Element | null)[] = rows.map((row) => {
    const el = byKey.get(row.key)
    return el && written.get(el)!.html === row.html ? el : null
  })
  const keeping = new Set(kept.filter((el): el is Element => el !== null))
  if (keeping.size === 0) {
    // a far jump or a first drawing: every row is new, written straight into the group
    group.innerHTML = rows.map((row) => row.html).join('')
    ;[...group.children].forEach((el, i) => written.set(el, rows[i]))
    return
  }
  for (const el of old) if (!keeping.has(el)) el.remove()
  const made = parse(rows.filter((_, i) => kept[i] === null))
  let next = 0
  let cursor = group.firstElementChild
  for (let i = 0; i < rows.length; i++) {
    const el = kept[i] ?? made[next++]
    if (el === cursor) cursor = cursor.nextElementSibling
    else group.insertBefore(el, cursor)
  }
}
