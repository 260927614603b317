// Records the backend answers, as the screens read them: the declarations generated from the
// backend's typed description (types.generated.ts), under the names the screens import.
import type { NamedTypes } from './types.generated'

export type * from './types.generated'

export type Records = NamedTypes
/** The named type called `Name`. */
export type Rec<Name extends keyof NamedTypes> = NamedTypes[Name]
