// People as the share dialog and the comment thread draw them: two letters of the e-mail in a
// square, the name (or the e-mail) and the e-mail under a name.
import { useEffect, useState } from "react";

import { shareOperations, type Person } from "./use-sharing-store";

export function Initials({ email }: { email: string | null }) {
  return (
    <span aria-hidden="true" className="inline-flex h-8 w-8 shrink-0 items-center justify-center bg-muted text-xs font-semibold">
      {(email ?? "?").slice(0, 2).toUpperCase()}
    </span>
  );
}

/** The profile of `id`: undefined while loading, null when it cannot be read. */
export function useProfile(id: string): Person | null | undefined {
  const [person, setPerson] = useState<Person | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    setPerson(undefined);
    shareOperations.getProfile(id).then(
      (p) => live && setPerson(p),
      () => live && setPerson(null),
    );
    return () => {
      live = false;
    };
  }, [id]);
  return person;
}

export function PersonLine({ person }: { person: Person }) {
  return (
    <span className="flex min-w-0 items-center gap-2">
      <Initials email={person.email} />
      <span className="min-w-0">
        <span className="block truncate text-sm font-medium">{person.full_name || person.email}</span>
        {person.full_name ? <span className="block truncate text-xs text-muted-foreground">{person.email}</span> : null}
      </span>
    </span>
  );
}
