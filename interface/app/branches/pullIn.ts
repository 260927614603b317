// What the "Pull Into" dialog offers: the refs to bring in, and the three ways of doing it
// with the words that explain each and the toast that reports how it ended.
import type { Choice } from '../components/choiceFilter'
import type { IntegrationMethod, OperationOutcome } from '../records'

export const integrationMethods: { value: IntegrationMethod; label: string; explanation: string }[] = [
  { value: 'merge', label: 'Merge', explanation: 'Keeps both histories and records where they joined.' },
  { value: 'squash', label: 'Squash', explanation: 'Stages their work as one change for you to commit. Their commits are not kept.' },
  { value: 'rebase', label: 'Rebase', explanation: 'Replays your commits on top of theirs. Yours get new hashes, so avoid it on a branch someone else has.' },
]

/** Every starting point but the current branch; the remote's trunk says what it is. */
export function pullInChoices(startingPoints: string[], current: string | null, remoteTrunk: string | null): Choice[] {
  return startingPoints
    .filter((ref) => ref !== current)
    .map((ref) => (ref === remoteTrunk ? { value: ref, detail: "the remote's trunk" } : { value: ref }))
}

/** The toast once the branch was brought in. */
export function broughtMessage(outcome: OperationOutcome, method: IntegrationMethod): string {
  if (outcome === 'conflicted') {
    const label = integrationMethods.find((m) => m.value === method)!.label
    return `${label} stopped for conflicts — resolve them in the list`
  }
  if (method === 'squash') return 'Squashed — their work is staged, ready for you to commit'
  if (method === 'merge') return 'Merged with no conflicts'
  return 'Rebased onto it'
}
