import { useEffect, useState } from "react";
import { convertFileSrc } from "../api/host";
import { projectsApi } from "../api/projectsApi";
import { cn } from "../lib/uiHelpers";
import { getColor } from "./colorKeys";
import { logoFileName } from "./iconValue";

export type IconSize = "sm" | "md" | "lg";

const SIZES: Record<IconSize, { box: string; emoji: string; dot: string }> = {
  sm: { box: "h-5 w-5", emoji: "text-sm", dot: "h-3 w-3" },
  md: { box: "h-7 w-7", emoji: "text-lg", dot: "h-3.5 w-3.5" },
  lg: { box: "h-10 w-10", emoji: "text-2xl", dot: "h-4 w-4" },
};

interface ProjectIconProps {
  icon: string | null | undefined;
  color: string | null | undefined;
  size?: IconSize;
  className?: string;
  // The project's name, read out for the icon. Without it the icon is decoration
  // beside a text that already names the project, and assistive technology skips it.
  name?: string;
}

// An emoji or a colour dot stands for the project: it is an image named after the
// project, or hidden when the caller shows no name.
function imageRole(name: string | undefined) {
  return name ? { role: "img", "aria-label": name } : { "aria-hidden": true };
}

function Dot({
  color,
  size,
  className,
  name,
}: {
  color: ProjectIconProps["color"];
  size: IconSize;
  className?: string;
  name?: string;
}) {
  return (
    <span
      data-testid="project-dot"
      {...imageRole(name)}
      className={cn(
        "inline-block shrink-0 rounded-full",
        SIZES[size].dot,
        getColor(color).dot,
        className,
      )}
    />
  );
}

function Logo({
  fileName,
  color,
  size,
  className,
  name,
}: {
  fileName: string;
  color: ProjectIconProps["color"];
  size: IconSize;
  className?: string;
  name?: string;
}) {
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let alive = true;
    setSrc(null);
    setFailed(false);
    projectsApi.getLogoPath(fileName).then(
      (path) => alive && setSrc(convertFileSrc(path)),
      () => alive && setFailed(true),
    );
    return () => {
      alive = false;
    };
  }, [fileName]);

  if (!src || failed) return <Dot color={color} size={size} className={className} name={name} />;
  return (
    <img
      src={src}
      alt={name ?? ""}
      onError={() => setFailed(true)}
      className={cn("shrink-0 rounded object-cover", SIZES[size].box, className)}
    />
  );
}

export function ProjectIcon({ icon, color, size = "md", className, name }: ProjectIconProps) {
  const logo = logoFileName(icon);
  if (logo !== null)
    return <Logo fileName={logo} color={color} size={size} className={className} name={name} />;
  if (icon) {
    return (
      <span
        {...imageRole(name)}
        className={cn(
          "inline-flex shrink-0 items-center justify-center",
          SIZES[size].box,
          SIZES[size].emoji,
          className,
        )}
      >
        {icon}
      </span>
    );
  }
  return <Dot color={color} size={size} className={className} name={name} />;
}
