// Which entries a choice box lists for what was typed: label matches at the start first,
// then the others that contain the text anywhere in label or value.

export interface Choice {
  value: string
  label?: string
  detail?: string
}

/** The value that stands for the clear entry; it never reaches the model. */
export const nothingChosen = '\0nothing-chosen'

export function filterChoices(choices: readonly Choice[], typed: string, model: string): Choice[] {
  const listed = choices.filter((choice) => choice.value !== '')
  const chosen = listed.find((choice) => choice.value === model)
  const query = typed.trim().toLowerCase()
  if (query === '' || typed === model || (chosen?.label !== undefined && typed === chosen.label)) return listed
  const starts: Choice[] = []
  const contains: Choice[] = []
  for (const choice of listed) {
    if ((choice.label ?? choice.value).toLowerCase().startsWith(query)) starts.push(choice)
    else if (`${choice.label ?? ''} ${choice.value}`.toLowerCase().includes(query)) contains.push(choice)
  }
  return [...starts, ...contains]
}
