// The active section: the page address's fragment, "overview" when there is none.
import { useEffect, useState } from "react";

function current(): string {
  const hash = window.location.hash.replace(/^#/, "");
  return hash === "" ? "overview" : decodeURIComponent(hash);
}

export function useActiveSection(): string {
  const [active, setActive] = useState(current);
  useEffect(() => {
    const onChange = () => setActive(current());
    window.addEventListener("hashchange", onChange);
    return () => window.removeEventListener("hashchange", onChange);
  }, []);
  return active;
}
