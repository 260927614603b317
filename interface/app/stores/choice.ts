// A stored choice among fixed values, written as plain text on every change.
import { ref, watch, type Ref } from 'vue'
import { readText, writeText } from './storage'

export function choiceStore<T extends string>(key: string, fallback: T, allowed: readonly T[]): Ref<T> {
  const stored = readText(key)
  const value = ref((stored !== null && (allowed as readonly string[]).includes(stored) ? stored : fallback) as T) as Ref<T>
  watch(value, (next) => writeText(key, next))
  return value
}
